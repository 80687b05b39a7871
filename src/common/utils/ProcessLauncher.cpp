#include "common/utils/ProcessLauncher.h"

#include "common/chatter_lib/LogLine.h"
#include "platform/process/DescriptorIo.h"
#include "platform/process/FileDescriptor.h"
#include "platform/process/OriginalEnvironment.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <thread>

namespace ProcessLauncher {

namespace {

constexpr int kFirstInheritedDescriptorToClose = 3;

// Owners of the two posix_spawn setting objects.
class SpawnFileActions {
public:
    SpawnFileActions() { ok = posix_spawn_file_actions_init(&actions) == 0; }
    ~SpawnFileActions()
    {
        if (ok)
            posix_spawn_file_actions_destroy(&actions);
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* get() { return ok ? &actions : nullptr; }

private:
    posix_spawn_file_actions_t actions;
    bool ok = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ok = posix_spawnattr_init(&attributes) == 0; }
    ~SpawnAttributes()
    {
        if (ok)
            posix_spawnattr_destroy(&attributes);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return ok ? &attributes : nullptr; }

private:
    posix_spawnattr_t attributes;
    bool ok = false;
};

// A signal our process ignores would stay ignored across exec;
// the child starts with every disposition at its default and nothing blocked.
bool resetSignals(posix_spawnattr_t* attributes, short extraFlags)
{
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigset_t empty;
    sigemptyset(&empty);
    return posix_spawnattr_setsigdefault(attributes, &defaults) == 0 &&
           posix_spawnattr_setsigmask(attributes, &empty) == 0 &&
           posix_spawnattr_setflags(
               attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | extraFlags) == 0;
}

// Nothing the child prints reaches our own standard output and error: a program that
// lingers (a browser, xclip serving the selection) must not hold them open, or whoever
// reads our output never sees its end.
bool discardOutput(posix_spawn_file_actions_t* actions)
{
    return posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) ==
               0 &&
           posix_spawn_file_actions_addopen(actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) ==
               0 &&
           posix_spawn_file_actions_addclosefrom_np(actions, kFirstInheritedDescriptorToClose) == 0;
}

// Starts the program with the user's environment, not the one changed for our own
// start-up. A program that cannot be started is logged with the system's reason.
bool spawn(const std::vector<std::string>& arguments, posix_spawn_file_actions_t* actions,
           posix_spawnattr_t* attributes, pid_t* pid)
{
    if (arguments.empty() || arguments.front().empty())
        return false;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));  // posix_spawn does not write them
    argv.push_back(nullptr);
    const OriginalEnvironment::Block environment;
    const int error =
        posix_spawnp(pid, argv.front(), actions, attributes, argv.data(), environment.get());
    if (error != 0)
        logWarning() << "Cannot start" << arguments.front() << "-" << std::strerror(error);
    return error == 0;
}

int waitForExit(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

}  // namespace

std::optional<pid_t> startDetached(const std::vector<std::string>& arguments)
{
    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (actions.get() == nullptr || attributes.get() == nullptr)
        return std::nullopt;
    if (posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) !=
            0 ||
        !discardOutput(actions.get()) || !resetSignals(attributes.get(), POSIX_SPAWN_SETSID))
        return std::nullopt;
    pid_t pid = 0;
    if (!spawn(arguments, actions.get(), attributes.get(), &pid))
        return std::nullopt;
    // The child may run as long as it likes (a browser); a waiting thread keeps it from staying a zombie.
    try {
        std::thread([pid] { waitForExit(pid); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child still runs, and is reaped when our process ends.
    }
    return pid;
}

bool runWithInput(const std::vector<std::string>& arguments, std::string_view input)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    FileDescriptor ours(ends[0]);
    FileDescriptor theirs(ends[1]);

    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (actions.get() == nullptr || attributes.get() == nullptr)
        return false;
    if (posix_spawn_file_actions_adddup2(actions.get(), theirs.get(), STDIN_FILENO) != 0 ||
        !discardOutput(actions.get()) || !resetSignals(attributes.get(), 0))
        return false;
    pid_t pid = 0;
    if (!spawn(arguments, actions.get(), attributes.get(), &pid))
        return false;
    theirs.reset();
    // A socket rather than a pipe: a reader that exits early raises no SIGPIPE here.
    const bool written = DescriptorIo::sendAll(ours.get(), input.data(), input.size()) == 0;
    ours.reset();  // end of input
    const int status = waitForExit(pid);
    return written && status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace ProcessLauncher
