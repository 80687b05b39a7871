#include "platform/X11WindowMessage.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct ConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

// The type atom of the ClientMessage; receivers look only at format and first item.
constexpr const char* kMessageType = "TQ_WINDOW_MESSAGE";

Connection connectDisplay(xcb_window_t* root)
{
    int screenNumber = 0;
    Connection connection(xcb_connect(nullptr, &screenNumber));
    if (!connection || xcb_connection_has_error(connection.get()))
        return nullptr;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; it.rem > 0 && i < screenNumber; ++i)
        xcb_screen_next(&it);
    if (it.rem <= 0)
        return nullptr;
    if (root)
        *root = it.data->root;
    return connection;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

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
    std::unique_ptr<xcb_get_input_focus_reply_t, FreeDeleter> reply(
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
    Connection connection = connectDisplay(nullptr);
    if (!connection)
        return 0;
    // Atoms live as long as the server, so the id stays valid after disconnecting.
    return internAtom(connection.get(), name.c_str());
}

bool send(std::uint32_t window, std::uint32_t number)
{
    Connection connection = connectDisplay(nullptr);
    if (!connection)
        return false;
    const xcb_void_cookie_t cookie =
        sendTo(connection.get(), window, internAtom(connection.get(), kMessageType), number);
    // A window that does not exist answers with an error.
    std::unique_ptr<xcb_generic_error_t, FreeDeleter> error(xcb_request_check(connection.get(), cookie));
    return error == nullptr;
}

int broadcast(std::uint32_t number)
{
    xcb_window_t root = XCB_WINDOW_NONE;
    Connection connection = connectDisplay(&root);
    if (!connection)
        return -1;
    const xcb_atom_t type = internAtom(connection.get(), kMessageType);
    std::unique_ptr<xcb_query_tree_reply_t, FreeDeleter> tree(
        xcb_query_tree_reply(connection.get(), xcb_query_tree(connection.get(), root), nullptr));
    if (!tree)
        return -1;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Windows that vanish meanwhile only answer with errors, which nobody waits for.
    for (int i = 0; i < count; ++i)
        xcb_discard_reply(connection.get(), sendTo(connection.get(), children[i], type, number).sequence);
    return roundTrip(connection.get()) ? count : -1;
}

}  // namespace X11WindowMessage
