#pragma once

#include <chrono>
#include <cstddef>

// How many threads this process can start at this moment, found by starting them: up to
// `wanted` threads with stacks of `stackBytes` (0: the default size), each held until all that could start run.
// Returns once they have all ended and the system counts them no more (the user's process
// limit counts a thread until it has been released, a little after it was joined), so
// that as many threads can be started again at once; waits at most `limit` for that.
int startableThreads(int wanted, std::size_t stackBytes, std::chrono::milliseconds limit);
