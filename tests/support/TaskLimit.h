#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace tqtest {

// Runs `body` in a forked child as the unprivileged user `uid` (so that the limit holds
// whoever runs the test) with RLIMIT_NPROC at `tasks`: the user's processes and threads
// together, the child included, so a child of a user with no other process can start
// tasks - 1 threads. Returns body's result (0 to 255) as the child's exit code; nothing
// when the child did not end within `timeout` (it is killed) or ended by a signal.
// Only the calling thread exists in the child: body must not wait for other threads of
// the test.
std::optional<int> runWithTaskLimit(int uid, int tasks, const std::function<int()>& body,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace tqtest
