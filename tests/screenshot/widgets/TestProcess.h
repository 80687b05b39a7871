#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A program started from an argument list (no shell) that runs beside the test; it is
// ended (SIGTERM, then SIGKILL) when the object goes, unless it has been waited for.
class TestProcess {
public:
    // stdoutPath: file that receives its standard output (empty: /dev/null); standard
    // error goes to stderrPath likewise. Throws std::runtime_error when it cannot start.
    explicit TestProcess(const std::vector<std::string>& args, const std::string& stdoutPath = {},
                         const std::string& stderrPath = {});
    // The same with standard input and output on descriptors of the caller's (a pipe's
    // ends; -1: /dev/null). The child gets copies; the caller still closes its own.
    TestProcess(const std::vector<std::string>& args, int stdinFd, int stdoutFd, const std::string& stderrPath);
    ~TestProcess();
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // The exit code once it has exited within the time; -1 when a signal ended it;
    // nothing when it is still running.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    bool isRunning();

private:
    void spawn(const std::vector<std::string>& args, int stdinFd, const std::string& stdoutPath, int stdoutFd,
               const std::string& stderrPath);

    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = 0;
};

struct ToolResult {
    int exitCode = -1;
    std::string output;
};

// Runs a tool to its end and collects its standard output (standard error is dropped).
ToolResult runTool(const std::vector<std::string>& args);

// Calls `condition` every `interval` until it holds or `timeout` has passed.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(50));
