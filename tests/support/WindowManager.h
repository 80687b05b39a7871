#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace tqtest {

class ChildProcess;

// The openbox window manager on the display DISPLAY names, for one test: ready once it
// has announced itself on the root window (_NET_SUPPORTING_WM_CHECK), ended when the
// object goes. XServer starts one for Options::windowManager; a test that needs
// openbox with rules of its own (an rc.xml) starts it itself.
class WindowManager {
public:
    // configurationFile: an rc.xml of the test's own (what it leaves out keeps openbox's
    // defaults); empty: the stock configuration. Throws std::runtime_error when a window
    // manager already runs there, or openbox cannot start or does not announce itself.
    explicit WindowManager(
        const std::string& configurationFile = std::string(),
        std::chrono::milliseconds startTimeout = std::chrono::milliseconds(10000));
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

private:
    std::unique_ptr<ChildProcess> m_process;
};

}  // namespace tqtest
