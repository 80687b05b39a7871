#pragma once

#include "platform/crash/ThreadSuspender.h"

#include <cstdint>

namespace utils {

// One suspension of one thread, held for as long as the entry lives: the thread runs on
// when the entry goes. A copy suspends the thread once more, so that every entry stands for
// exactly one suspension (plus those of suspendAgain) and the thread's count returns to
// where it was when all entries are gone.
class SuspendedThread {
public:
    // Suspends the thread; UnableToSuspendThreadException with the error (EINVAL for the
    // calling thread itself) when that fails.
    SuspendedThread(std::uint32_t threadId, platform::ThreadSuspender& suspender);
    // The same without throwing, for code that must not allocate: error receives 0 or the
    // failure, and a failed entry holds nothing.
    SuspendedThread(std::uint32_t threadId, platform::ThreadSuspender& suspender,
                    int& error) noexcept;
    SuspendedThread(const SuspendedThread& other);
    SuspendedThread(SuspendedThread&& other) noexcept;
    SuspendedThread& operator=(const SuspendedThread&) = delete;
    SuspendedThread& operator=(SuspendedThread&&) = delete;
    ~SuspendedThread();

    // One more suspension held by this entry; returns the count before (-1 on failure).
    int suspendAgain();

    std::uint32_t getThreadId() const { return threadId; }
    bool isHeld() const { return holds > 0; }
    const platform::StackTrace* stack() const;

    bool operator==(const SuspendedThread& other) const { return threadId == other.threadId; }
    bool operator!=(const SuspendedThread& other) const { return threadId != other.threadId; }

private:
    std::uint32_t threadId;
    platform::ThreadSuspender* suspender;
    int holds = 0;
};

}  // namespace utils
