#pragma once

// Test support for the registry stand-in and everything built on it (Settings):
// a private registry root per test, and child processes run from an argument list.

#include <string>
#include <sys/types.h>
#include <vector>

namespace tqtest {

// Points XDG_CONFIG_HOME (and HOME) at a fresh temporary folder for one test, and
// TQ_MACHINE_REGISTRY (the machine-wide store) at "machine" in it, clears USERPROFILE, and puts everything back and removes the folder afterwards. Every call
// of the registry computes its root anew, so the switch takes effect at once.
class RegistrySandbox {
public:
    RegistrySandbox();
    ~RegistrySandbox();
    RegistrySandbox(const RegistrySandbox&) = delete;
    RegistrySandbox& operator=(const RegistrySandbox&) = delete;

    const std::string& folder() const { return base; }
    // The folder of the registry store (XDG_CONFIG_HOME/brindle-registry).
    std::string storeFolder() const { return base + "/xdg/brindle-registry"; }
    // The root of the machine-wide store (TQ_MACHINE_REGISTRY).
    std::string machineStoreFolder() const { return base + "/machine"; }

private:
    struct Saved {
        std::string name;
        bool set = false;
        std::string value;
    };
    std::string base;
    std::vector<Saved> saved;
};

// Called first thing in main: the process gets its own temporary XDG_CONFIG_HOME and
// HOME, so that no test can reach the real ~/.config even when run outside ctest
// (ctest's ENV already points what runs before main at a build folder).
void isolateProcessEnvironment();

struct ProcessResult {
    int exitCode = -1;  // -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// A child started from an argument list (no shell), with the current environment plus
// `extraEnvironment` ("NAME=value"); its standard output and error go to pipes.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& extraEnvironment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid > 0; }
    // Reads both pipes to their end and waits for the exit.
    ProcessResult finish();

private:
    pid_t pid = -1;
    int outFd = -1;
    int errFd = -1;
    bool finished = false;
};

ProcessResult runProcess(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& extraEnvironment = {});

}  // namespace tqtest
