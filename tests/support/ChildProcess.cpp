/*
 * Spawns a program with its standard streams tied to files or to the caller's descriptors, then
 * polls it, waits for it or ends it. The constructor does the spawn and leaves m_pid at -1 on
 * failure, which started() reports. waitForExit and finish do the reaping: they set m_reaped and
 * keep the wait status, so later calls answer from m_status instead of waiting again. runProcess
 * joins construction and finish() for callers that need only the result.
 */
#include "support/ChildProcess.h"

#include "support/FileText.h"
#include "support/TempDir.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tqtest {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

// Copies the inherited entries except those whose names are overridden, then appends the
// overrides, so a child never sees an inherited value beside its replacement. With PATH=/bin
// inherited and PATH=/x given, only PATH=/x remains.
std::vector<std::string> mergedEnvironment(const Environment& overrides)
{
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& override : overrides)
            replaced = replaced || override.first == name;
        if (!replaced)
            merged.push_back(text);
    }
    for (const auto& [name, value] : overrides)
        merged.push_back(name + "=" + value);
    return merged;
}

// Builds the null-terminated array that posix_spawnp expects. The pointers refer to the strings'
// own buffers, so texts must outlive the result and stay unmodified.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Ties init and destroy to a scope; a copy would destroy the same actions twice.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const ProcessOptions& options)
{
    // With no program to run, m_pid stays -1 and started() is false.
    if (arguments.empty())
        return;
    // The temporary folder is made only when a stream needs a file in it. It is a member so that
    // output() and errors() can still read the files after the child has ended.
    const bool ownFiles =
        options.stdoutPath.empty() || options.stderrPath.empty() || !options.input.empty();
    if (ownFiles)
        m_files = std::make_unique<TempDir>("tq-child");
    m_stdoutPath = options.stdoutPath.empty() ? m_files->file("stdout") : options.stdoutPath;
    m_stderrPath = options.stderrPath.empty() ? m_files->file("stderr") : options.stderrPath;
    std::string inputPath = "/dev/null";
    if (!options.input.empty()) {
        inputPath = m_files->file("stdin");
        writeFile(inputPath, options.input);
    }

    // The child carries these actions out in the order they are added. The redirections come
    // before the change of folder, so relative output paths are resolved against this process's
    // folder, where readFile looks for them too.
    SpawnActions actions;
    if (options.stdinFd >= 0)
        posix_spawn_file_actions_adddup2(actions.get(), options.stdinFd, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, inputPath.c_str(), O_RDONLY,
                                         0);
    if (options.stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(actions.get(), options.stdoutFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, m_stdoutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, m_stderrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!options.workDir.empty())
        posix_spawn_file_actions_addchdir_np(actions.get(), options.workDir.c_str());

    // posix_spawnp takes pointers to non-const characters, hence the copy of the arguments.
    std::vector<std::string> args = arguments;
    std::vector<std::string> env = mergedEnvironment(options.environment);
    std::vector<char*> argPointers = pointers(args);
    std::vector<char*> envPointers = pointers(env);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argPointers[0], actions.get(), nullptr, argPointers.data(),
                     envPointers.data()) == 0)
        m_pid = pid;
}

ChildProcess::~ChildProcess()
{
    if (started() && !m_reaped)
        terminate();
}

// Polls with WNOHANG because waitpid has no timeout of its own. The child is checked before the
// clock, so a timeout of zero still makes one check. Once the child is reaped the loop is skipped,
// since a pid can be waited for only once.
std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout)
{
    if (!started())
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_reaped) {
        const pid_t done = ::waitpid(m_pid, &m_status, WNOHANG);
        if (done == m_pid) {
            m_reaped = true;
            break;
        }
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(kPollInterval);
    }
    // A child that exits with 3 gives 3; one killed by a signal has no exit code and gives -1.
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

// The zero timeout makes this a single check, which also reaps a child that has ended.
bool ChildProcess::isRunning()
{
    return started() && !waitForExit(std::chrono::milliseconds(0)).has_value();
}

std::string ChildProcess::output() const
{
    return readFile(m_stdoutPath);
}

std::string ChildProcess::errors() const
{
    return readFile(m_stderrPath);
}

ProcessResult ChildProcess::finish()
{
    ProcessResult result;
    if (!started())
        return result;
    // Blocks without a limit and retries when a signal interrupts the wait.
    while (!m_reaped) {
        if (::waitpid(m_pid, &m_status, 0) == m_pid)
            m_reaped = true;
        else if (errno != EINTR)
            return result;
    }
    result.started = true;
    result.status = m_status;
    result.exitCode = WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    // Read only after the child has ended, so nothing it wrote is missed.
    result.out = output();
    result.err = errors();
    return result;
}

void ChildProcess::terminate(std::chrono::milliseconds grace)
{
    // A reaped child must not be signalled: its pid may already belong to another process.
    if (!started() || m_reaped)
        return;
    ::kill(m_pid, SIGTERM);
    // This tests whether a value came back, not the code itself, so an exit with 0 also counts as
    // ended.
    if (waitForExit(grace))
        return;
    ::kill(m_pid, SIGKILL);
    // SIGKILL cannot be caught or ignored; finish() then reaps the child.
    finish();
}

ProcessResult runProcess(const std::vector<std::string>& arguments, const ProcessOptions& options)
{
    ChildProcess child(arguments, options);
    return child.finish();
}

ProcessResult runProcess(const std::vector<std::string>& arguments, const Environment& environment,
                         const std::string& workDir)
{
    ProcessOptions options;
    options.environment = environment;
    options.workDir = workDir;
    return runProcess(arguments, options);
}

ProcessOptions withInput(const std::string& input)
{
    ProcessOptions options;
    options.input = input;
    return options;
}

std::string selfExecutable()
{
    // The Linux kernel keeps this link to the running executable, so the result depends neither on
    // argv[0] nor on the working folder.
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

}  // namespace tqtest
