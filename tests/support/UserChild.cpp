#include "support/UserChild.h"

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace tqtest {

namespace {

constexpr std::chrono::milliseconds kPollInterval{5};

// Only system calls before body: the parent may have other threads, whose locks stay
// taken in the child.
[[noreturn]] void runChild(uid_t uid, const std::function<int()>& body,
                           const UserChildOptions& options)
{
    const gid_t gid = static_cast<gid_t>(uid);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(uid, uid, uid) != 0)
        ::_exit(UserChild::kSetUpFailed);
    if (options.tasks) {
        const rlimit limit{rlim_t(*options.tasks), rlim_t(*options.tasks)};
        if (::setrlimit(RLIMIT_NPROC, &limit) != 0)
            ::_exit(UserChild::kSetUpFailed);
    }
    ::_exit(body() & 0xff);
}

}  // namespace

bool UserChild::available()
{
    return ::geteuid() == 0;
}

std::optional<int> UserChild::run(uid_t uid, const std::function<int()>& body,
                                  const UserChildOptions& options)
{
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0)
        runChild(uid, body, options);
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child)
            return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
        // A wait that fails for another reason than a signal would never see the child end.
        const bool lost = ended < 0 && errno != EINTR;
        if (lost || std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace tqtest
