#pragma once

#include <string>
#include <vector>
#include <sys/types.h>

// A private X server for one test: Xvfb started with -noreset on a display number it
// picks itself (so parallel tests never collide), DISPLAY pointed at it for this process
// and its children, and the server stopped when the object goes.
class XvfbServer {
public:
    // screen: "WxHxD"; extraArguments go to Xvfb as they stand (say, "-extension NAME"
    // to leave an extension out). Throws std::runtime_error when the server does not come up.
    explicit XvfbServer(const std::string& screen = "640x480x24",
                        const std::vector<std::string>& extraArguments = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
    std::string m_previousDisplay;
    bool m_hadDisplay = false;
};
