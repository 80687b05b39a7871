#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace tqtest {

// A function run in a forked child as the unprivileged user `uid` (so that the limit holds
// whoever runs the test) with RLIMIT_NPROC at `tasks`: the user's processes and threads
// together, the child included, so a child of a user with no other process can start
// tasks - 1 threads. Changing the child's user needs root, as CI has it; available() tells.
class TaskLimit {
public:
    // True when this process may give a child another user (it runs as root).
    static bool available();

    // Returns body's result (0 to 255) as the child's exit code; nothing when the child
    // did not end within `timeout` (it is killed) or ended by a signal. Only the calling
    // thread exists in the child: body must not wait for other threads of the test.
    static std::optional<int> run(int uid, int tasks, const std::function<int()>& body,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(30));
};

}  // namespace tqtest
