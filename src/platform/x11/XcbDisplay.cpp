/*
 * Connects once, in the constructor, and sets the root window last, so a set root marks a usable
 * connection; atom requests check that mark, then block for the server's reply.
 */
#include "platform/x11/XcbDisplay.h"

#include <cstdint>
#include <cstring>

namespace {

// Qt's own option naming the X display.
const char kDisplayOption[] = "-display";

}  // namespace

XcbDisplay::XcbDisplay(const std::string& displayName)
{
    int screenNumber = 0;
    m_connection.reset(
        xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber));
    // A failed connection object is kept, because connectionError() reads the reason from it.
    if (!m_connection || xcb_connection_has_error(m_connection.get()))
        return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get()));
    // The display name picks the screen: ":0.1" gives screenNumber 1, so one step reaches the
    // second root.
    for (int i = 0; it.rem > 0 && i < screenNumber; ++i)
        xcb_screen_next(&it);
    if (it.rem <= 0)
        return;
    m_root = it.data->root;
}

XcbDisplay::~XcbDisplay() = default;

int XcbDisplay::connectionError() const
{
    return m_connection ? xcb_connection_has_error(m_connection.get())
                        : XCB_CONN_CLOSED_MEM_INSUFFICIENT;
}

std::string XcbDisplay::nameFromArguments(int argc, const char* const* argv)
{
    // Stopping one short of argc keeps argv[i + 1] a real argument; a trailing "-display" without
    // a value is ignored.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], kDisplayOption) == 0)
            return argv[i + 1];
    }
    return {};
}

xcb_atom_t XcbDisplay::atom(const char* name) const
{
    if (!isConnected())
        return XCB_ATOM_NONE;
    xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(m_connection.get(), 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(m_connection.get(), cookie, nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}
