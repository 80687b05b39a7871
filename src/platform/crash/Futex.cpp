/*
 * Puts threads to sleep on an atomic word and wakes them through direct futex system calls. Both
 * sides use the process-private operations, which must match for a wake to find its sleepers.
 */
#include "platform/crash/Futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace platform {
namespace Futex {

namespace {

static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(int) &&
                  std::atomic<std::int32_t>::is_always_lock_free,
              "the futex needs a plain 32-bit word");

// The futex word is the atomic's own storage.
int* address(std::atomic<std::int32_t>& word)
{
    return reinterpret_cast<int*>(&word);
}

}  // namespace

// The kernel compares the word with expected as it queues the thread, so a change made just before
// the call is not slept through. The result is dropped, so callers must loop on the word.
void wait(std::atomic<std::int32_t>& word, std::int32_t expected, std::chrono::nanoseconds timeout)
{
    if (timeout.count() < 0) {
        ::syscall(SYS_futex, address(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
        return;
    }
    timespec relative{};
    // 1500000000 ns becomes 1 s and 500000000 ns.
    relative.tv_sec = static_cast<time_t>(timeout.count() / 1000000000);
    relative.tv_nsec = static_cast<long>(timeout.count() % 1000000000);
    ::syscall(SYS_futex, address(word), FUTEX_WAIT_PRIVATE, expected, &relative, nullptr, 0);
}

// Change the word first: a woken thread that still finds the old value goes back to sleep.
void wakeAll(std::atomic<std::int32_t>& word)
{
    ::syscall(SYS_futex, address(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

std::chrono::nanoseconds monotonicNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace Futex
}  // namespace platform
