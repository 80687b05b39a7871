/*
 * Starts openbox as a child process and lets the constructor return only when the root window
 * names a window manager. The display is checked before the start, because an announcement already
 * there would pass for the new one.
 */
#include "OpenboxSession.h"

#include <chrono>
#include <stdexcept>

namespace {

constexpr std::chrono::milliseconds kStartLimit{10000};

bool announced()
{
    return runTool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).output.find("window id #") != std::string::npos;
}

}  // namespace

OpenboxSession::OpenboxSession(const std::string& configurationFile)
{
    if (announced())
        throw std::runtime_error("OpenboxSession: a window manager already runs on this display");
    std::vector<std::string> arguments{"openbox"};
    if (!configurationFile.empty())
        arguments.insert(arguments.end(), {"--config-file", configurationFile});
    m_process = std::make_unique<TestProcess>(arguments);
    // The death of the process ends the wait early; asking announced() again tells that ending
    // from success.
    if (!waitUntil([this] { return announced() || !m_process->isRunning(); }, kStartLimit) || !announced())
        throw std::runtime_error("OpenboxSession: openbox did not take over the display");
}

OpenboxSession::~OpenboxSession() = default;
