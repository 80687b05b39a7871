/*
 * Brings up weston in three steps: start the compositor, read the XWayland display number from its
 * log, then open an X connection that is held for the session. The environment variables are set
 * only once the display is known, and clients started afterwards inherit them. Both waits share
 * the same time limit, each counted from its own start.
 */
#include "support/WestonSession.h"

#include "support/FileText.h"
#include "support/ScopedEnv.h"
#include "support/Wait.h"

#include <xcb/xcb.h>

#include <unistd.h>

#include <atomic>
#include <stdexcept>

namespace tqtest {

namespace {

// What weston's XWayland module logs once its X display takes connections.
const char kListening[] = "xserver listening on display :";
// With the process id this keeps socket names apart: process 4321 gets tq-wayland-4321-0, then
// tq-wayland-4321-1.
std::atomic<int> sessionCount{0};

}  // namespace

WestonSession::WestonSession(const QSize& size)
    : m_socket("tq-wayland-" + std::to_string(::getpid()) + "-" + std::to_string(sessionCount++))
{
    const std::string log = m_runtime.file("weston.log");
    ProcessOptions options;
    options.environment = {{"XDG_RUNTIME_DIR", m_runtime.path()}};
    m_weston = std::make_unique<ChildProcess>(
        std::vector<std::string>{"weston", "--backend=headless-backend.so", "--xwayland",
                                 "--use-pixman", "--width=" + std::to_string(size.width()),
                                 "--height=" + std::to_string(size.height()),
                                 "--socket=" + m_socket, "--idle-time=0", "--log=" + log},
        options);
    const bool listening = waitUntil(
        [&] {
            const std::string text = readFile(log);
            const std::size_t at = text.find(kListening);
            // If weston has exited without the line, this ends the wait with m_display still
            // empty, which the check below turns into the exception.
            if (at == std::string::npos)
                return !m_weston->isRunning();
            // sizeof counts the closing NUL, hence the - 1. A log line ending in "display :12"
            // gives ":12"; a bare ":" means the number is not written yet, and the polling goes
            // on.
            const std::size_t start = at + sizeof kListening - 1;
            m_display =
                ":" + text.substr(start, text.find_first_not_of("0123456789", start) - start);
            return m_display.size() > 1;
        },
        kStartTimeout);
    if (!listening || m_display.size() < 2)
        throw std::runtime_error("WestonSession: weston did not start XWayland: " + readFile(log) +
                                 m_weston->errors());
    m_variables.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", m_runtime.path()));
    m_variables.push_back(std::make_unique<ScopedEnv>("WAYLAND_DISPLAY", m_socket));
    m_variables.push_back(std::make_unique<ScopedEnv>("DISPLAY", m_display));
    // XWayland itself starts with the first X client, and ends with the last one: this
    // connection keeps it, as a desktop's own X clients do.
    const bool answers = waitUntil(
        [&] {
            // xcb_connect returns an object even on failure, and that too must be disconnected;
            // reset does so for the previous attempt.
            m_xClient.reset(xcb_connect(m_display.c_str(), nullptr));
            return xcb_connection_has_error(m_xClient.get()) == 0;
        },
        kStartTimeout);
    if (!answers)
        throw std::runtime_error("WestonSession: XWayland on " + m_display + " does not answer");
}

WestonSession::~WestonSession()
{
    // Clients and the X connection go before the compositor they use, and the environment is
    // restored last. The runtime folder is a member, so it is removed only after this body, when
    // weston has stopped.
    m_clients.clear();
    m_xClient.reset();
    m_weston.reset();
    m_variables.clear();
}

bool WestonSession::startClient(const std::vector<std::string>& arguments)
{
    m_clients.push_back(std::make_unique<ChildProcess>(arguments));
    return m_clients.back()->started();
}

bool WestonSession::clientsRunning()
{
    for (const auto& client : m_clients) {
        if (!client->isRunning())
            return false;
    }
    return true;
}

}  // namespace tqtest
