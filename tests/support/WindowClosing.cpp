/*
 * Sends a key to a window through xdotool, then polls the program's window list until that
 * window's id is missing from it.
 */
#include "support/WindowClosing.h"

#include "support/ProgramUnderTest.h"
#include "support/Wait.h"
#include "support/XInput.h"

#include <algorithm>
#include <vector>

namespace tqtest {

bool keyTo(const XWindow& window, const std::string& key)
{
    const char* const command = XConnection().hasWindowManager() ? "windowactivate" : "windowfocus";
    // --sync waits until the window has the keyboard; without it the key could reach the window
    // focused before. If that step fails, no key is sent.
    return xdotool({command, "--sync", window.idText()}) && xdotool({"key", key});
}

bool waitUntilGone(ProgramUnderTest& program, const XWindow& window,
                   std::chrono::milliseconds timeout)
{
    return waitUntil(
        [&] {
            // The list is fetched anew on each poll, and an empty one counts as gone.
            const std::vector<XWindow> shown = program.windows();
            return std::none_of(shown.begin(), shown.end(),
                                [&](const XWindow& w) { return w.id == window.id; });
        },
        timeout);
}

WindowClosing closeWithKey(ProgramUnderTest& program, const XWindow& window, const std::string& key,
                           std::chrono::milliseconds timeout)
{
    if (!keyTo(window, key))
        return WindowClosing::InputFailed;
    return waitUntilGone(program, window, timeout) ? WindowClosing::Gone : WindowClosing::Stays;
}

}  // namespace tqtest
