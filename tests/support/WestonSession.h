#pragma once

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <QSize>

#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tqtest {

class ScopedEnv;

// A Wayland desktop for one test: weston on its headless back-end (pixman, one output of
// the given size) with XWayland, in a runtime folder of its own. DISPLAY (its XWayland),
// WAYLAND_DISPLAY and XDG_RUNTIME_DIR point at it for this process and its children, so
// that xdotool, ProgramUnderTest and native Wayland clients reach it; they are put back,
// and everything started stops, when the object goes. Throws std::runtime_error when the
// compositor or its XWayland does not come up.
class WestonSession {
public:
    static constexpr std::chrono::milliseconds kStartTimeout{20000};

    explicit WestonSession(const QSize& size = QSize(640, 480));
    ~WestonSession();
    WestonSession(const WestonSession&) = delete;
    WestonSession& operator=(const WestonSession&) = delete;

    // The XWayland display, ":N".
    const std::string& display() const { return m_display; }
    const std::string& runtimeFolder() const { return m_runtime.path(); }

    // Starts a native Wayland client (weston-flower, weston-simple-shm, ...), which runs
    // until the session goes; false when it could not be started.
    bool startClient(const std::vector<std::string>& arguments);
    // Whether every client started is still running (one that cannot reach the
    // compositor ends at once).
    bool clientsRunning();

private:
    struct XDisconnect {
        void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
    };

    TempDir m_runtime{"tq-wayland"};
    std::string m_socket;
    std::unique_ptr<ChildProcess> m_weston;
    std::string m_display;
    std::unique_ptr<xcb_connection_t, XDisconnect> m_xClient;
    std::vector<std::unique_ptr<ScopedEnv>> m_variables;
    std::vector<std::unique_ptr<ChildProcess>> m_clients;
};

}  // namespace tqtest
