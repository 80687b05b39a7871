#include "platform/process/StartableThreads.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr long kPollNs = 100000;

// What the probing threads share with the thread that starts them.
struct Gathering {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<pid_t> ids;
    bool released = false;
};

void* holdUntilReleased(void* argument)
{
    auto* gathering = static_cast<Gathering*>(argument);
    std::unique_lock<std::mutex> held(gathering->lock);
    gathering->ids.push_back(static_cast<pid_t>(::syscall(SYS_gettid)));
    gathering->changed.notify_all();
    gathering->changed.wait(held, [&] { return gathering->released; });
    return nullptr;
}

bool taskListed(pid_t id)
{
    std::error_code error;
    return std::filesystem::exists("/proc/self/task/" + std::to_string(id), error);
}

// Starts up to wanted threads; stops at the first that cannot be started.
std::vector<pthread_t> startHeld(int wanted, std::size_t stackBytes, Gathering& gathering)
{
    std::vector<pthread_t> started;
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0)
        return started;
    if (stackBytes > 0)
        ::pthread_attr_setstacksize(&attributes,
                                    std::max<std::size_t>(stackBytes, PTHREAD_STACK_MIN));
    try {
        started.reserve(static_cast<std::size_t>(std::max(0, wanted)));
        for (int i = 0; i < wanted; ++i) {
            pthread_t thread;
            if (::pthread_create(&thread, &attributes, holdUntilReleased, &gathering) != 0)
                break;
            started.push_back(thread);
        }
    } catch (const std::bad_alloc&) {
        // No room for the list: no thread was started.
    }
    ::pthread_attr_destroy(&attributes);
    return started;
}

}  // namespace

int startableThreads(int wanted, std::size_t stackBytes, std::chrono::milliseconds limit)
{
    Gathering gathering;
    try {
        // The threads record themselves without allocating.
        gathering.ids.reserve(static_cast<std::size_t>(std::max(0, wanted)));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const std::vector<pthread_t> started = startHeld(wanted, stackBytes, gathering);
    const int count = static_cast<int>(started.size());
    {
        std::unique_lock<std::mutex> held(gathering.lock);
        // A thread that was started runs: waiting for each to say so is not bounded.
        gathering.changed.wait(held, [&] { return int(gathering.ids.size()) == count; });
        gathering.released = true;
        gathering.changed.notify_all();
    }
    for (const pthread_t thread : started)
        ::pthread_join(thread, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const timespec step{0, kPollNs};
    for (const pid_t id : gathering.ids) {
        while (taskListed(id) && std::chrono::steady_clock::now() < deadline)
            ::nanosleep(&step, nullptr);
    }
    return count;
}
