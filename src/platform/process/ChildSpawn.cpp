#include "platform/process/ChildSpawn.h"

#include "platform/process/DescriptorIo.h"
#include "platform/process/FileDescriptor.h"
#include "platform/process/OriginalEnvironment.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace {

// How often a wait with a limit looks whether the child has ended.
constexpr std::chrono::milliseconds kExitPollInterval{10};
constexpr std::chrono::milliseconds kNoLimit{0};

constexpr int kFirstInheritedDescriptorToClose = STDERR_FILENO + 1;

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

// Every disposition at its default and nothing blocked.
bool resetSignals(posix_spawnattr_t* attributes, bool newSession)
{
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigset_t empty;
    sigemptyset(&empty);
    const short flags =
        POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | (newSession ? POSIX_SPAWN_SETSID : 0);
    return posix_spawnattr_setsigdefault(attributes, &defaults) == 0 &&
           posix_spawnattr_setsigmask(attributes, &empty) == 0 &&
           posix_spawnattr_setflags(attributes, flags) == 0;
}

// Standard input from the descriptor (-1: /dev/null), output and error to /dev/null, and
// none of our other descriptors (the X connection, the hub's sockets).
bool setDescriptors(posix_spawn_file_actions_t* actions, int input)
{
    const bool inputSet = input >= 0
                              ? posix_spawn_file_actions_adddup2(actions, input, STDIN_FILENO) == 0
                              : posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null",
                                                                 O_RDONLY, 0) == 0;
    return inputSet &&
           posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) ==
               0 &&
           posix_spawn_file_actions_addopen(actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) ==
               0 &&
           posix_spawn_file_actions_addclosefrom_np(actions, kFirstInheritedDescriptorToClose) == 0;
}

ChildSpawn::Started spawn(const std::vector<std::string>& arguments, int input, bool newSession)
{
    ChildSpawn::Started started;
    if (arguments.empty() || arguments.front().empty()) {
        started.error = EINVAL;
        return started;
    }
    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (actions.get() == nullptr || attributes.get() == nullptr ||
        !setDescriptors(actions.get(), input) || !resetSignals(attributes.get(), newSession)) {
        started.error = ENOMEM;
        return started;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));  // posix_spawn does not write them
    argv.push_back(nullptr);
    const OriginalEnvironment::Block environment;
    pid_t pid = -1;
    started.error = posix_spawnp(&pid, argv.front(), actions.get(), attributes.get(), argv.data(),
                                 environment.get());
    if (started.error == 0)
        started.pid = pid;
    return started;
}

}  // namespace

namespace ChildSpawn {

Started start(const std::vector<std::string>& arguments, bool newSession)
{
    return spawn(arguments, -1, newSession);
}

Started startWithInput(const std::vector<std::string>& arguments, std::string_view input,
                       bool newSession, std::chrono::milliseconds sendStall)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        Started failed;
        failed.error = errno;
        return failed;
    }
    FileDescriptor ours(ends[0]);
    FileDescriptor theirs(ends[1]);
    if (sendStall > std::chrono::milliseconds::zero()) {
        // A child that never reads (hung before it does) fails the send instead of holding
        // this process.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sendStall);
        const timeval limit{static_cast<time_t>(seconds.count()),
                            static_cast<suseconds_t>((sendStall - seconds).count() * 1000)};
        ::setsockopt(ours.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    Started started = spawn(arguments, theirs.get(), newSession);
    theirs.reset();
    if (started.pid < 0)
        return started;
    started.inputSent = DescriptorIo::sendAll(ours.get(), input.data(), input.size()) == 0;
    // End of input.
    return started;
}

int waitForExit(pid_t pid, std::optional<std::chrono::milliseconds> limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit.value_or(kNoLimit);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, limit ? WNOHANG : 0);
        if (done == pid)
            return status;
        if (done < 0 && errno != EINTR)
            return -1;
        if (!limit)
            continue;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(kExitPollInterval);
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return -1;
}

}  // namespace ChildSpawn
