#pragma once

#include <sys/types.h>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tqtest {

class TempDir;

// Variables set on top of this process's environment for a child: (name, value).
using Environment = std::vector<std::pair<std::string, std::string>>;

struct ProcessOptions {
    Environment environment;
    // The child's working folder; empty: this process's.
    std::string workDir;
    // What the child reads on standard input (then end of file).
    std::string input;
    // Files that receive standard output and error; empty: a temporary file of the
    // object's own, read back by output() and errors().
    std::string stdoutPath;
    std::string stderrPath;
    // Descriptors of the caller's (a pipe's ends) for standard input and output instead
    // of `input` and `stdoutPath`; -1: not used. The child gets copies, the caller still
    // closes its own; output() is then empty.
    int stdinFd = -1;
    int stdoutFd = -1;
};

struct ProcessResult {
    bool started = false;
    int status = -1;  // the wait status
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// A program started from an argument list (no shell; found on PATH unless the first
// argument is a path), running beside the test. Its standard streams go to files, so a
// child that writes a lot, or leaves grandchildren behind, never blocks the test. When
// the object goes, a child still running is ended: SIGTERM, then SIGKILL after a grace.
class ChildProcess {
public:
    static constexpr std::chrono::milliseconds kTerminateGrace{3000};

    explicit ChildProcess(const std::vector<std::string>& arguments,
                          const ProcessOptions& options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // The exit code once it has exited within the time (-1 when a signal ended it);
    // nothing while it is still running.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    bool isRunning();
    // The wait status once it has been reaped, else -1.
    int waitStatus() const { return m_reaped ? m_status : -1; }

    // What it has written so far.
    std::string output() const;
    std::string errors() const;

    // Waits for its end, however long, and collects everything.
    ProcessResult finish();
    // SIGTERM, and SIGKILL when it is still there after `grace`.
    void terminate(std::chrono::milliseconds grace = kTerminateGrace);

private:
    std::unique_ptr<TempDir> m_files;
    std::string m_stdoutPath;
    std::string m_stderrPath;
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = 0;
};

// Runs a program to its end: exit code, wait status, standard output and error.
ProcessResult runProcess(const std::vector<std::string>& arguments,
                         const ProcessOptions& options = {});
// The same with variables set for it, in `workDir` when not empty.
ProcessResult runProcess(const std::vector<std::string>& arguments, const Environment& environment,
                         const std::string& workDir = std::string());

// Options of a child that reads `input` on standard input.
ProcessOptions withInput(const std::string& input);

// This test executable's own path, for re-running it as a child.
std::string selfExecutable();

}  // namespace tqtest
