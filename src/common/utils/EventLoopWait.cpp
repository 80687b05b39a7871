#include "common/utils/EventLoopWait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <thread>

namespace EventLoopWait {

namespace {

using Clock = std::chrono::steady_clock;

bool sleepUntil(const std::function<bool()>& condition, Clock::time_point deadline,
                std::chrono::milliseconds interval)
{
    for (;;) {
        if (condition())
            return true;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(interval, deadline - now));
    }
}

}  // namespace

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds interval)
{
    const Clock::time_point deadline = Clock::now() + limit;
    if (QCoreApplication::instance() == nullptr || QAbstractEventDispatcher::instance() == nullptr)
        return sleepUntil(condition, deadline, interval);
    if (condition())
        return true;

    // A local loop goes on handling the thread's events between the checks; the
    // application's quit ends every loop of the thread, this one as well.
    QEventLoop loop;
    QTimer check;
    check.setInterval(interval);
    bool held = false;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        held = condition();
        if (held || Clock::now() >= deadline)
            loop.quit();
    });
    check.start();
    loop.exec();
    return held;
}

}  // namespace EventLoopWait
