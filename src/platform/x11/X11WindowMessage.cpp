#include "platform/x11/X11WindowMessage.h"

#include "platform/x11/XcbDisplay.h"

#include <cstring>

namespace {

// The type atom of the ClientMessage; receivers look only at format and first item.
constexpr const char* kMessageType = "TQ_WINDOW_MESSAGE";

xcb_void_cookie_t sendTo(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t type,
                         std::uint32_t number)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = number;
    return xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                  reinterpret_cast<const char*>(&event));
}

// Waits until the server has seen every request sent so far; false when the
// connection broke.
bool roundTrip(xcb_connection_t* connection)
{
    XcbReply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return reply != nullptr;
}

}  // namespace

namespace X11WindowMessage {

std::optional<std::uint32_t> messageNumber(const QByteArray& eventType, const void* message)
{
    if (!message || eventType != "xcb_generic_event_t")
        return std::nullopt;
    const auto* generic = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events that came through SendEvent, which ours always do.
    if ((generic->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return std::nullopt;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->format != 32)
        return std::nullopt;
    return client->data.data32[0];
}

std::uint32_t registerMessage(const std::string& name)
{
    const XcbDisplay display;
    if (!display.isConnected())
        return 0;
    // Atoms live as long as the server, so the id stays valid after disconnecting.
    return display.atom(name.c_str());
}

bool send(std::uint32_t window, std::uint32_t number)
{
    const XcbDisplay display;
    if (!display.isConnected())
        return false;
    const xcb_void_cookie_t cookie =
        sendTo(display.connection(), window, display.atom(kMessageType), number);
    // A window that does not exist answers with an error.
    XcbReply<xcb_generic_error_t> error(xcb_request_check(display.connection(), cookie));
    return error == nullptr;
}

int broadcast(std::uint32_t number)
{
    const XcbDisplay display;
    if (!display.isConnected())
        return -1;
    xcb_connection_t* connection = display.connection();
    const xcb_atom_t type = display.atom(kMessageType);
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, display.root()), nullptr));
    if (!tree)
        return -1;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Windows that vanish meanwhile only answer with errors, which nobody waits for.
    for (int i = 0; i < count; ++i)
        xcb_discard_reply(connection, sendTo(connection, children[i], type, number).sequence);
    return roundTrip(connection) ? count : -1;
}

}  // namespace X11WindowMessage
