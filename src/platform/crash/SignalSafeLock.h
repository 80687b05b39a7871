#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

// A lock that may be taken inside a signal handler: an atomic owner word (the owning
// thread's id) and a futex to sleep on, no allocation, no library lock. It knows its owner,
// so that a thread can tell that it is already inside the section it guards.
class SignalSafeLock {
public:
    SignalSafeLock() = default;
    SignalSafeLock(const SignalSafeLock&) = delete;
    SignalSafeLock& operator=(const SignalSafeLock&) = delete;

    // Not recursive: the owner must not take it again (check heldByCurrentThread first).
    void lock();
    void unlock();
    bool heldByCurrentThread() const;

private:
    std::atomic<std::int32_t> owner{0};
};

}  // namespace platform
