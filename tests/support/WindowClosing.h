#pragma once

#include "support/XConnection.h"

#include <chrono>
#include <string>

namespace tqtest {

class ProgramUnderTest;

// Closing a window of a program under test with a key, as a user does: the window gets
// the keyboard the way a click would give it (under a window manager it is activated,
// without one the focus is set on it), the key is sent, and the window is waited for to
// go from the program's windows.

enum class WindowClosing {
    Gone,
    // xdotool could not give the window the keyboard or send the key.
    InputFailed,
    // The window was still there when the time ran out.
    Stays,
};

constexpr std::chrono::milliseconds kWindowCloseTimeout{10000};

// Gives `window` the keyboard and sends `key` ("Escape", "Return", "ctrl+w"); true when
// xdotool took both.
bool keyTo(const XWindow& window, const std::string& key);

// True once `window` is no longer among the program's viewable windows.
bool waitUntilGone(ProgramUnderTest& program, const XWindow& window,
                   std::chrono::milliseconds timeout = kWindowCloseTimeout);

// keyTo, then waitUntilGone.
WindowClosing closeWithKey(ProgramUnderTest& program, const XWindow& window, const std::string& key,
                           std::chrono::milliseconds timeout = kWindowCloseTimeout);

}  // namespace tqtest
