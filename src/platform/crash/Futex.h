#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

// Sleeping on a 32-bit atomic word with the kernel's futex: usable inside signal handlers
// (a system call, no allocation, no library lock). Process-private.
namespace Futex {

// Sleeps while `word` holds `expected`, at most `timeout` (negative: no limit). Returns
// early on a wake, a signal or a change of the word; callers look at the word again.
void wait(std::atomic<std::int32_t>& word, std::int32_t expected,
          std::chrono::nanoseconds timeout = std::chrono::nanoseconds(-1));
void wakeAll(std::atomic<std::int32_t>& word);

// Monotonic time, from clock_gettime (safe in signal handlers, unlike some clocks' wrappers).
std::chrono::nanoseconds monotonicNow();

}  // namespace Futex

}  // namespace platform
