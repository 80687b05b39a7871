#include "screenshot/app/PaintThreadPool.h"

#include "platform/process/StartableThreads.h"
#include "screenshot/app/ThreadStartWatch.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// What the first tasks share: each holds its thread until every thread that could start
// runs, so that each task gets a thread of its own.
struct Gathering {
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
    bool released = false;
};

}  // namespace

namespace PaintThreadPool {

Started startAll(const Options& options)
{
    Started result;
    const int wanted = std::max(1, std::min(options.threads, QThread::idealThreadCount()));
    // Found by starting plain threads first: a thread the pool fails to start is never
    // given up by the pool. With the default stack, as the spare and early threads have
    // (and the C library keeps the stacks of ended threads for the next ones).
    const int startable = startableThreads(wanted + options.spareThreads + options.earlyThreads, 0,
                                           options.startLimit);
    const int besideEarly = startable - options.spareThreads - options.earlyThreads;
    result.earlyThreads = besideEarly > 0;
    const int threads =
        std::min(wanted, result.earlyThreads ? besideEarly : startable - options.spareThreads);
    if (threads <= 0)
        return result;

    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    pool->setStackSize(options.stackBytes);
    // Every thread the pool makes is made here: it stays at this size.
    pool->setMaxThreadCount(threads);
    const ThreadStartWatch watch;
    // Shared: a task whose thread never started keeps its copy for ever.
    const auto gathering = std::make_shared<Gathering>();
    for (int i = 0; i < threads; ++i) {
        pool->start([gathering] {
            std::unique_lock<std::mutex> held(gathering->lock);
            ++gathering->running;
            gathering->changed.notify_all();
            gathering->changed.wait(held, [&] { return gathering->released; });
        });
    }
    result.lost = watch.failures();
    std::unique_lock<std::mutex> held(gathering->lock);
    gathering->changed.wait_for(held, options.startLimit,
                                [&] { return gathering->running + result.lost >= threads; });
    gathering->released = true;
    gathering->changed.notify_all();
    result.running = gathering->running;
    return result;
}

}  // namespace PaintThreadPool
