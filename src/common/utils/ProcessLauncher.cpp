#include "common/utils/ProcessLauncher.h"

#include "common/chatter_lib/LogLine.h"
#include "platform/process/ChildSpawn.h"

#include <cstring>
#include <system_error>
#include <thread>

namespace ProcessLauncher {

namespace {

// A program that cannot be started is logged with the system's reason.
bool started(const std::vector<std::string>& arguments, const ChildSpawn::Started& child)
{
    if (child.pid >= 0)
        return true;
    logWarning() << "Cannot start" << (arguments.empty() ? std::string() : arguments.front()) << "-"
                 << std::strerror(child.error);
    return false;
}

}  // namespace

std::optional<pid_t> startDetached(const std::vector<std::string>& arguments)
{
    const ChildSpawn::Started child = ChildSpawn::start(arguments, true);
    if (!started(arguments, child))
        return std::nullopt;
    const pid_t pid = child.pid;
    // The child may run as long as it likes (a browser); a waiting thread keeps it from staying a zombie.
    try {
        std::thread([pid] { ChildSpawn::waitForExit(pid); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child still runs, and is reaped when our process ends.
    }
    return pid;
}

}  // namespace ProcessLauncher
