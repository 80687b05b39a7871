#pragma once

#include "platform/crash/StackCapture.h"

#include <cstdint>

namespace platform {

// Stops other threads of the process and keeps them stopped (the stand-in for
// SuspendThread / ResumeThread); a stopped thread leaves the stack it was on behind.
// Every operation is safe while other threads are stopped: no allocation, no lock.
class ThreadSuspender {
public:
    virtual ~ThreadSuspender() = default;

    // Stops the thread and records its stack. 0 on success, else an errno value (ESRCH: the
    // thread is gone, ETIMEDOUT: it did not answer, ENOSPC: no room for one more, EINVAL:
    // the calling thread). A thread already stopped gets one more hold, like a suspend count;
    // previousHolds (optional) receives the count before the call.
    virtual int suspend(std::uint32_t threadId, int* previousHolds = nullptr) = 0;
    // Takes one hold away; the thread runs on when none is left.
    virtual void resume(std::uint32_t threadId) = 0;
    // The stack the thread recorded when it stopped; null when it is not stopped.
    virtual const StackTrace* stackOf(std::uint32_t threadId) const = 0;
};

}  // namespace platform
