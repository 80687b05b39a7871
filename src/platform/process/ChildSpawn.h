#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Starts another program from an argument list (posix_spawnp, searched in PATH), never
// through a shell, so no argument is ever parsed as a command. The child gets only the
// standard descriptors (its output and error go to /dev/null: a program that lingers must
// not hold ours open), default signal handling and an empty signal mask (what this process
// ignores or blocks would stay so across exec), and the user's environment as the program
// was started with it (OriginalEnvironment).
namespace ChildSpawn {

struct Started {
    // The child's process id; -1 when it could not be started.
    pid_t pid = -1;
    // posix_spawn's reason when it could not be started, else 0.
    int error = 0;
    // Whether the whole input reached the child (startWithInput).
    bool inputSent = false;
};

// Standard input from /dev/null. newSession: in a session of its own (it outlives this
// process's terminal).
Started start(const std::vector<std::string>& arguments, bool newSession);

// Standard input is the input, then its end; returns once the child has taken it all or
// gone, or has taken nothing for sendStall (zero: however long that is). Through a socket:
// a child that ends early raises no SIGPIPE here.
Started startWithInput(const std::vector<std::string>& arguments, std::string_view input,
                       bool newSession,
                       std::chrono::milliseconds sendStall = std::chrono::milliseconds::zero());

// Waits for the child to end and reaps it: its wait status, or -1 when waiting failed. With a
// limit, a child still running then is killed and reaped (no zombie is left), and the answer
// is -1.
int waitForExit(pid_t pid, std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace ChildSpawn
