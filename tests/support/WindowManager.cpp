/*
 * Starts openbox as a child process and holds the constructor until the root window shows its
 * announcement.
 */
#include "support/WindowManager.h"

#include "support/ChildProcess.h"
#include "support/Wait.h"
#include "support/XConnection.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace tqtest {

WindowManager::WindowManager(const std::string& configurationFile,
                             std::chrono::milliseconds startTimeout)
{
    XConnection connection;
    // Checked before the start, since an older manager's announcement would pass for openbox's.
    if (connection.hasWindowManager())
        throw std::runtime_error("WindowManager: a window manager already runs on this display");
    std::vector<std::string> arguments{"openbox"};
    if (!configurationFile.empty())
        arguments.insert(arguments.end(), {"--config-file", configurationFile});
    m_process = std::make_unique<ChildProcess>(arguments);
    if (!m_process->started())
        throw std::runtime_error("WindowManager: cannot start openbox");
    // The wait also ends when openbox exits, so a failed start does not use up the timeout; the
    // second isRunning tells the two outcomes apart.
    if (!waitUntil([&] { return connection.hasWindowManager() || !m_process->isRunning(); },
                   startTimeout, std::chrono::milliseconds(20)) ||
        !m_process->isRunning())
        throw std::runtime_error("WindowManager: openbox did not come up: " + m_process->errors());
}

WindowManager::~WindowManager() = default;

}  // namespace tqtest
