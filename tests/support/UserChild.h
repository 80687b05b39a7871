#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>

namespace tqtest {

// What a UserChild sets up besides the user, and how long it may run.
struct UserChildOptions {
    // RLIMIT_NPROC in the child, when set: the user's processes and threads together, the
    // child included, so a child of a user with no other process can start tasks - 1
    // threads.
    std::optional<int> tasks;
    // The child is killed when it has not ended by then.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
};

// A function run in a forked child as another user, uid and gid `uid` without groups: for
// a case whose outcome depends on who runs it (a folder root may write anyway, a peer of
// another user, a limit on a user's tasks that holds whoever runs the test). Changing the
// child's user needs root, as CI has it; available() tells.
class UserChild {
public:
    // The child's exit code when it could not become the user or take the task limit.
    static constexpr int kSetUpFailed = 125;

    // True when this process may give a child another user (it runs as root).
    static bool available();

    // Returns body's result (0 to 255) as the child's exit code; nothing when no child
    // could be started, when it did not end within the time-out (it is killed) or ended
    // by a signal. Only the calling thread exists in the child: body must not wait for
    // other threads of the test.
    static std::optional<int> run(uid_t uid, const std::function<int()>& body,
                                  const UserChildOptions& options = {});
};

}  // namespace tqtest
