#pragma once

#include <sys/types.h>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tqtest {

class ScopedEnv;
class WindowManager;

// A private X server for one test: Xvfb with -noreset on a display number it picks
// itself (so parallel tests never collide), an optional screen layout of one or two
// monitors, and optionally a window manager (openbox) on it. DISPLAY points at it for
// this process and its children; everything it started stops, and DISPLAY is put back,
// when the object goes. Throws std::runtime_error when the server does not come up.
// With TQ_TEST_X_SERVER=Xephyr in the environment the server is a visible Xephyr window
// instead (for watching a test; see docs/testing.md).
class XServer {
public:
    enum class Monitors {
        One,
        // A 1920x1080 at (0, 0) and B 1280x1024 at (1920, 0) on one 3200x1080 screen;
        // A or B primary.
        TwoFirstPrimary,
        TwoSecondPrimary,
    };

    struct Options {
        // "WxHxD"; empty: 640x480x24, or 3200x1080x24 for two monitors.
        std::string screen;
        Monitors monitors = Monitors::One;
        // Commands (xprop, xrandr, ...) run once the server is up, before the window
        // manager; one that fails stops the start.
        std::vector<std::vector<std::string>> setup;
        bool windowManager = false;
        // Further arguments of the server, e.g. {"-extension", "MIT-SCREEN-SAVER"} to
        // leave an extension out.
        std::vector<std::string> serverArguments;
        // The root shows Xvfb's black and white weave (-retro) rather than plain black,
        // so that the bare desktop has pixels worth comparing too.
        bool weaveBackground = true;
        std::chrono::milliseconds startTimeout{10000};
    };

    XServer();
    explicit XServer(const Options& options);
    // One monitor of the given "WxHxD".
    explicit XServer(const std::string& screen);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N"
    const std::string& display() const { return m_display; }
    bool hasWindowManager() const { return m_windowManager != nullptr; }

    // The xrandr commands of the two-monitor layout.
    static std::vector<std::vector<std::string>> twoMonitorSetup(bool secondIsPrimary);
    // The xprop command that gives the root a work area (as a panel would).
    static std::vector<std::string> workAreaCommand(int x, int y, int width, int height);

private:
    void startServer(const std::string& screen, const Options& options);
    void runSetup(const std::vector<std::vector<std::string>>& commands);
    void startWindowManager(const Options& options);
    void stop();

    pid_t m_pid = -1;
    std::string m_display;
    std::vector<std::unique_ptr<ScopedEnv>> m_variables;
    std::unique_ptr<WindowManager> m_windowManager;
};

}  // namespace tqtest
