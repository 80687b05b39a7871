/*
 * Forks a child that gives up root, takes a process limit and runs the body, while the parent
 * polls for its end and turns the exit status into the result.
 */
#include "support/TaskLimit.h"

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace tqtest {

namespace {

constexpr int kSetUpFailed = 125;

[[noreturn]] void runChild(int uid, int tasks, const std::function<int()>& body)
{
    const rlimit limit{rlim_t(tasks), rlim_t(tasks)};
    // Groups and gid change before the uid, because after setuid the child no longer has the right
    // to change them. The exit code keeps the body's low 8 bits: 256 arrives as 0, -1 as 255.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(uid)) != 0 || ::setuid(uid_t(uid)) != 0 ||
        ::setrlimit(RLIMIT_NPROC, &limit) != 0)
        ::_exit(kSetUpFailed);
    ::_exit(body() & 0xff);
}

}  // namespace

bool TaskLimit::available()
{
    return ::geteuid() == 0;
}

std::optional<int> TaskLimit::run(int uid, int tasks, const std::function<int()>& body,
                                  std::chrono::milliseconds timeout)
{
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0)
        runChild(uid, tasks, body);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    // WNOHANG yields 0 while the child runs; the blocking wait after SIGKILL reaps it, leaving no
    // zombie.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}

}  // namespace tqtest
