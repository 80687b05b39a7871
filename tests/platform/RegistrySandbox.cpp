/*
 * Gives tests a registry root of their own by redirecting environment variables to a temporary
 * folder, and runs child processes whose output is collected. RegistrySandbox does this for one
 * scope and restores the earlier values, while isolateProcessEnvironment does it until the process
 * exits; both share the same two helpers. ChildProcess copies the current environment when it
 * starts, so a child made while a sandbox is alive sees the sandbox's folders. Its finish() drains
 * both pipes before it waits for the exit. The environment belongs to the whole process, so
 * sandboxes must end in the reverse order of their creation.
 */
#include "platform/RegistrySandbox.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tqtest {

namespace {

// Must name every variable that pointEnvironmentAt changes; one missing here would keep its
// sandbox value after the test.
const char* const kSandboxedVariables[] = {"XDG_CONFIG_HOME", "HOME", "USERPROFILE", "TQ_MACHINE_REGISTRY"};

std::string makeTemporaryFolder(const char* stem)
{
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR counts only as an absolute path; unset, empty or relative values fall back to /tmp.
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/" +
                          stem + "-XXXXXX";
    // mkdtemp writes the final name over the six X, so it needs a writable, terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    return buffer.data();
}

void pointEnvironmentAt(const std::string& folder)
{
    // The folders xdg and home are created here; for machine only the path is set.
    std::filesystem::create_directories(folder + "/xdg");
    std::filesystem::create_directories(folder + "/home");
    ::setenv("XDG_CONFIG_HOME", (folder + "/xdg").c_str(), 1);
    ::setenv("HOME", (folder + "/home").c_str(), 1);
    ::unsetenv("USERPROFILE");
    // The machine-wide store too: never the system's own.
    ::setenv("TQ_MACHINE_REGISTRY", (folder + "/machine").c_str(), 1);
}

// At file scope because an atexit handler takes no arguments.
std::string processFolder;

void removeProcessFolder()
{
    // With an error code remove_all reports failure instead of throwing, which matters in an exit
    // handler and in a destructor.
    std::error_code ignored;
    if (!processFolder.empty())
        std::filesystem::remove_all(processFolder, ignored);
}

}  // namespace

RegistrySandbox::RegistrySandbox() : base(makeTemporaryFolder("tq-registry-test"))
{
    for (const char* name : kSandboxedVariables) {
        Saved entry;
        entry.name = name;
        if (const char* value = std::getenv(name)) {
            // Keeps a variable that was set to an empty value apart from one that was not set.
            entry.set = true;
            entry.value = value;
        }
        saved.push_back(entry);
    }
    pointEnvironmentAt(base);
}

RegistrySandbox::~RegistrySandbox()
{
    for (const Saved& entry : saved) {
        if (entry.set)
            ::setenv(entry.name.c_str(), entry.value.c_str(), 1);
        else
            ::unsetenv(entry.name.c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
}

void isolateProcessEnvironment()
{
    processFolder = makeTemporaryFolder("tq-registry-process");
    pointEnvironmentAt(processFolder);
    std::atexit(removeProcessFolder);
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& extraEnvironment)
{
    int outPipe[2];
    int errPipe[2];
    // pid is still -1 here, so started() is false and finish() returns an empty result.
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return;
    }
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.emplace_back(*entry);
    for (const std::string& extra : extraEnvironment) {
        // The '=' belongs to the prefix, so "HOME=/x" replaces HOME but leaves a variable such as
        // HOMEPAGE alone.
        const std::string prefix = extra.substr(0, extra.find('=') + 1);
        for (auto it = environment.begin(); it != environment.end();) {
            it = it->compare(0, prefix.size(), prefix) == 0 ? environment.erase(it) : it + 1;
        }
        environment.push_back(extra);
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // These pointers borrow from the strings in environment, which must not change until the spawn
    // has returned.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves descriptors 1 and 2 open across the exec, while the pipe ends themselves close
    // through O_CLOEXEC.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // No search through PATH takes place: the first argument must be the path of the program.
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The write ends are closed next in this process too; while they stayed open, finish() would
    // never see the end of either pipe.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    outFd = outPipe[0];
    errFd = errPipe[0];
    // After a failed spawn the value of pid is unspecified.
    if (rc != 0)
        pid = -1;
}

// A child nobody finished is waited for here, not killed, so this blocks until it exits.
ChildProcess::~ChildProcess()
{
    if (pid > 0 && !finished)
        finish();
    if (outFd >= 0)
        ::close(outFd);
    if (errFd >= 0)
        ::close(errFd);
}

ProcessResult ChildProcess::finish()
{
    ProcessResult result;
    if (pid <= 0 || finished)
        return result;
    finished = true;
    // Both pipes are watched together. Reading one to its end first could hang, with the child
    // blocked on the other once that is full.
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, a hang-up included, since data may still be left in the
            // pipe.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char chunk[4096];
            const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // poll skips negative descriptors. The pipe itself stays open until the destructor
                // closes it.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit status and reports -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ProcessResult runProcess(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& extraEnvironment)
{
    ChildProcess child(arguments, extraEnvironment);
    return child.finish();
}

}  // namespace tqtest
