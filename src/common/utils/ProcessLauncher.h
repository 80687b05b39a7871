#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Starts other programs the way platform/process ChildSpawn does (an argument list, never a
// shell; only the standard descriptors, output and error to /dev/null; default signal
// handling; the user's original environment). A program that cannot be started is logged
// (which program, the system's reason).
namespace ProcessLauncher {

// Starts the program in a session of its own (it survives our terminal's signals)
// and returns at once with its process id; the child is reaped in the background
// when it ends. Nothing when it could not be started.
std::optional<pid_t> startDetached(const std::vector<std::string>& arguments);

// Starts the program with input on its standard input (its output discarded)
// and waits for it to exit. True when it exited with status 0.
bool runWithInput(const std::vector<std::string>& arguments, std::string_view input);

}  // namespace ProcessLauncher
