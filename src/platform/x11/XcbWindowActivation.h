#pragma once

#include <cstdint>
#include <string>

// Brings a client's top-level window to the front through the window manager (EWMH),
// and directly where no window manager runs.
namespace XcbWindowActivation {

// Raises the window, asks the window manager to make it the active window and maps it
// (empty display name: DISPLAY). False when the display cannot be reached or the window
// does not exist; what the window manager then makes of the requests is its own affair.
bool bringToFront(std::uint32_t window, const std::string& displayName = {});

}  // namespace XcbWindowActivation
