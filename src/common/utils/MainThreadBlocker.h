#pragma once

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <cstdint>

namespace misc {

// Lets any number of threads block until some thread releases them, with or without a
// time-out. Released once, it stays released.
class MainThreadBlocker {
public:
    MainThreadBlocker() = default;
    virtual ~MainThreadBlocker() = default;
    MainThreadBlocker(const MainThreadBlocker&) = delete;
    MainThreadBlocker& operator=(const MainThreadBlocker&) = delete;

    // Sets the flag and wakes every waiter.
    void release();
    bool isReleased();
    // Blocks until released; a time-out of 1 ms or more limits the wait. True when released
    // (also when the release came exactly at the deadline), false after a time-out. The
    // deadline runs on the steady clock, so setting the wall clock back does not lengthen it.
    bool wait(int timeoutMs);

private:
    std::int32_t released = 0;
    boost::mutex lock;
    boost::condition_variable wakeUp;
};

}  // namespace misc
