/*
 * Opens the X connection, finds its default screen and looks up atoms.
 */
#include "support/HelperXcb.h"

#include <cstdint>
#include <cstring>

namespace tqtest {

HelperDisplay openHelperDisplay()
{
    HelperDisplay display;
    int screenNumber = 0;
    // xcb_connect returns an object even on failure, which still has to be disconnected, so errors
    // are asked for separately.
    display.connection.reset(xcb_connect(nullptr, &screenNumber));
    if (xcb_connection_has_error(display.connection.get()))
        return display;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(display.connection.get()));
    // For a display named :0.1 screenNumber is 1 and one step is taken.
    for (int i = 0; i < screenNumber && it.rem > 0; ++i)
        xcb_screen_next(&it);
    display.screen = it.data;
    return display;
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    // The 0 is only_if_exists: an unknown name gets a new atom.
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace tqtest
