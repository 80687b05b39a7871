#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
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

}  // namespace ProcessLauncher
