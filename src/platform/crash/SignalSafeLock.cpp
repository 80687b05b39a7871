#include "platform/crash/SignalSafeLock.h"

#include "platform/crash/Futex.h"

#include <unistd.h>

namespace platform {

void SignalSafeLock::lock()
{
    const std::int32_t self = static_cast<std::int32_t>(::gettid());
    for (;;) {
        std::int32_t expected = 0;
        if (owner.compare_exchange_strong(expected, self, std::memory_order_acquire))
            return;
        // Sleeps only while the word still names the owner seen; any change wakes the loop.
        Futex::wait(owner, expected);
    }
}

void SignalSafeLock::unlock()
{
    owner.store(0, std::memory_order_release);
    Futex::wakeAll(owner);
}

bool SignalSafeLock::heldByCurrentThread() const
{
    return owner.load(std::memory_order_acquire) == static_cast<std::int32_t>(::gettid());
}

}  // namespace platform
