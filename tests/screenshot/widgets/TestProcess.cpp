/*
 * Runs child processes, either beside the test (TestProcess) or to their end with their output
 * collected (runTool). In TestProcess the wait, the running check and the destructor share
 * m_status and m_reaped. Once a child is reaped, its id may be given to another process, so
 * m_reaped keeps it from being signalled or waited for again.
 */
#include "screenshot/widgets/TestProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr auto kTerminateGrace = std::chrono::milliseconds(3000);

// The pointers lead into args, so that vector must stay alive and unchanged until the spawn call
// returns. Two arguments give three entries, the last one null as exec requires.
std::vector<char*> argvOf(std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

TestProcess::TestProcess(const std::vector<std::string>& arguments, const std::string& stdoutPath,
                         const std::string& stderrPath)
{
    // -1 means no descriptor: stdin then comes from /dev/null and stdout goes to the path.
    spawn(arguments, -1, stdoutPath, -1, stderrPath);
}

TestProcess::TestProcess(const std::vector<std::string>& arguments, int stdinFd, int stdoutFd,
                         const std::string& stderrPath)
{
    // The child gets duplicates; the caller's own descriptors stay open and remain the caller's to
    // close.
    spawn(arguments, stdinFd, std::string(), stdoutFd, stderrPath);
}

void TestProcess::spawn(const std::vector<std::string>& arguments, int stdinFd, const std::string& stdoutPath,
                        int stdoutFd, const std::string& stderrPath)
{
    // A copy, because argv needs writable strings. The list must hold at least the program's name.
    std::vector<std::string> args = arguments;
    std::vector<char*> argv = argvOf(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // A descriptor takes precedence over a path. A file that already exists is emptied, so output
    // of an earlier run does not remain.
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.empty() ? "/dev/null" : stdoutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.empty() ? "/dev/null" : stderrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Searches PATH, and returns the error number instead of setting errno.
    const int result = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        throw std::runtime_error("TestProcess: cannot start " + arguments.front());
}

TestProcess::~TestProcess()
{
    if (m_reaped)
        return;
    ::kill(m_pid, SIGTERM);
    // SIGKILL cannot be ignored, so the blocking wait after it does end; a child that obeys
    // SIGTERM is reaped within the grace period.
    if (!waitForExit(kTerminateGrace)) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

std::optional<int> TestProcess::waitForExit(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_reaped) {
        // WNOHANG returns 0 while the child still runs, and the loop goes on.
        const pid_t done = ::waitpid(m_pid, &m_status, WNOHANG);
        if (done == m_pid) {
            m_reaped = true;
            break;
        }
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        // Tested after waitpid, so a timeout of 0 still looks at the child once; isRunning()
        // relies on this.
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // An exit with status 3 gives 3, a death by signal -1. The status is kept, so later calls
    // return the same answer at once.
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

bool TestProcess::isRunning()
{
    return !waitForExit(std::chrono::milliseconds(0)).has_value();
}

ToolResult runTool(const std::vector<std::string>& arguments)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("runTool: pipe failed");
    std::vector<std::string> args = arguments;
    std::vector<char*> argv = argvOf(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // The child has no use for the read end. If it held one, it would not get SIGPIPE once the
    // parent stopped reading.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed next, before reading; while it stayed open, read would
    // never report end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    ToolResult result;
    if (spawned != 0) {
        ::close(fds[0]);
        return result;
    }
    char buffer[65536];
    // Reads to the end before waiting for the exit, because a child blocks once the pipe is full.
    // The raw pixels of a 1024x768 screen are 2359296 bytes, far more than a pipe normally holds.
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    ::close(fds[0]);
    int status = 0;
    // A signal can interrupt the wait; stopping then would leave a zombie and no valid status.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The sleep blocks the calling thread, so Qt events are handled in between only if the condition
// does so itself.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Tried before the clock is read, so it runs at least once even with a timeout of 0. With
        // a timeout of 100 ms and an interval of 30 ms, the last try comes at about 120 ms.
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(interval);
    }
}
