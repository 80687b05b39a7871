#pragma once

#include "platform/x11/XcbDisplay.h"

#include <chrono>
#include <string>

// Waits until another client owns an X selection. A program started to serve the clipboard
// (xclip) ends its foreground part once it has read its input, but its claim on the
// selection reaches the server only when its background part next talks to it: a paste in
// between would still get the old contents. Made before that program starts, the wait
// records the owner of that moment; the claim has arrived once the owner is another window.
class SelectionOwnerWait {
public:
    // displayName empty: the display DISPLAY names. selection: e.g. "CLIPBOARD".
    SelectionOwnerWait(const std::string& displayName, const char* selection);

    // True once the selection has an owner other than the recorded one; false when the
    // limit passes first or there is no display.
    bool waitForNewOwner(std::chrono::milliseconds limit) const;

private:
    xcb_window_t owner() const;

    XcbDisplay m_display;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    xcb_window_t m_before = XCB_WINDOW_NONE;
};
