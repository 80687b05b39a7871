/*
 * Guards a one-way flag with a mutex; release() sets it and wakes the threads that wait() has put
 * to sleep.
 */
#include "common/utils/MainThreadBlocker.h"

#include <boost/chrono/duration.hpp>
#include <boost/chrono/system_clocks.hpp>

namespace misc {

void MainThreadBlocker::release()
{
    {
        // Without the lock, a waiter between testing the flag and falling asleep could miss the
        // wake-up.
        boost::lock_guard<boost::mutex> guard(lock);
        released = 1;
    }
    wakeUp.notify_all();
}

bool MainThreadBlocker::isReleased()
{
    boost::lock_guard<boost::mutex> guard(lock);
    return released != 0;
}

bool MainThreadBlocker::wait(int timeoutMs)
{
    const auto deadline =
        boost::chrono::steady_clock::now() + boost::chrono::milliseconds(timeoutMs);
    boost::unique_lock<boost::mutex> guard(lock);
    const auto isSet = [this] { return released != 0; };
    // Zero and negative time-outs wait without limit, so the deadline goes unused.
    if (timeoutMs < 1) {
        wakeUp.wait(guard, isSet);
        return true;
    }
    // The predicate form answers the flag itself once the deadline has passed.
    return wakeUp.wait_until(guard, deadline, isSet);
}

}  // namespace misc
