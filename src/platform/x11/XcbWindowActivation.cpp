#include "platform/x11/XcbWindowActivation.h"

#include "platform/x11/XcbDisplay.h"

#include <cstring>
#include <initializer_list>

namespace XcbWindowActivation {

namespace {

// EWMH source indication of a pager: window managers honour its requests without
// applying focus-stealing prevention, which would refuse a request from a bystander.
constexpr std::uint32_t kSourcePager = 2;

// A client message to the root window, where the window manager listens for requests
// about the window.
void sendRequest(const XcbDisplay& display, xcb_window_t window, xcb_atom_t type,
                 std::initializer_list<std::uint32_t> data)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::size_t i = 0;
    for (std::uint32_t item : data)
        event.data.data32[i++] = item;
    xcb_send_event(display.connection(), 0, display.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// On top of its siblings: a request to the window manager, which stacks the frame, and
// a configure of the window itself, which takes effect where no window manager runs.
void raise(const XcbDisplay& display, xcb_window_t window, xcb_atom_t restack)
{
    sendRequest(display, window, restack, {kSourcePager, XCB_WINDOW_NONE, XCB_STACK_MODE_ABOVE});
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(display.connection(), window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

void activate(const XcbDisplay& display, xcb_window_t window, xcb_atom_t active)
{
    // No timestamp of a user action and no window of ours that is active.
    sendRequest(display, window, active, {kSourcePager, XCB_CURRENT_TIME, XCB_WINDOW_NONE});
}

}  // namespace

bool bringToFront(std::uint32_t window, const std::string& displayName)
{
    const XcbDisplay display(displayName);
    if (!display.isConnected())
        return false;
    xcb_connection_t* c = display.connection();
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    if (!attributes)
        return false;
    const xcb_atom_t active = display.atom("_NET_ACTIVE_WINDOW");
    const xcb_atom_t restack = display.atom("_NET_RESTACK_WINDOW");

    // The Windows sequence, step by step: to the top, foreground, active, shown, to the
    // top of the Z order, then to the top and foreground once more. Becoming the
    // foreground window and the active one are both the window manager's activation
    // here. Two steps have no X11 counterpart and are left out: allowing the other
    // process to take the foreground (any client may ask the window manager), and the
    // switch to the window as alt-tab does it (activation already does all of that).
    raise(display, window, restack);
    activate(display, window, active);
    xcb_map_window(c, window);
    raise(display, window, restack);
    raise(display, window, restack);
    activate(display, window, active);
    // A reply means the server has taken every request before it: a server that sees the
    // connection close first may drop what it has not read yet.
    XcbReply<xcb_get_input_focus_reply_t> done(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return done != nullptr;
}

}  // namespace XcbWindowActivation
