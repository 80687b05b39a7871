#pragma once

// The plain xcb side of the small X programs the tests run beside the one under test
// (tq_colour_window, tq_covered_window, tq_clipboard_manager, tq_send_window_message):
// they link xcb and this module alone, so that they start in no time.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace tqtest {

// Replies and events are freed with free().
struct XcbFree {
    void operator()(void* block) const { std::free(block); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

// The connection to DISPLAY and its screen; the screen is null when no display answered.
struct HelperDisplay {
    std::unique_ptr<xcb_connection_t, XcbDisconnect> connection;
    const xcb_screen_t* screen = nullptr;
};
HelperDisplay openHelperDisplay();

// The atom of the name; XCB_ATOM_NONE when the server did not answer.
xcb_atom_t internAtom(xcb_connection_t* c, const char* name);

}  // namespace tqtest
