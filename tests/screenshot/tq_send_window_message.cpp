// Sends a window message to a window: a ClientMessage of format 32 whose first data
// item is the message number.
//   tq_send_window_message <window id> <message number>   (numbers in decimal or 0x hex)
#include "support/HelperXcb.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s window number\n", argv[0]);
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const auto number = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 0));

    const tqtest::HelperDisplay display = tqtest::openHelperDisplay();
    if (!display.screen)
        return 1;
    xcb_connection_t* c = display.connection.get();

    const char typeName[] = "TEST_WINDOW_MESSAGE";
    std::unique_ptr<xcb_intern_atom_reply_t, tqtest::XcbFree> type(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof typeName - 1, typeName), nullptr));
    if (!type)
        return 1;

    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type->atom;
    event.data.data32[0] = number;
    const xcb_void_cookie_t cookie = xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                            reinterpret_cast<const char*>(&event));
    std::unique_ptr<xcb_generic_error_t, tqtest::XcbFree> error(xcb_request_check(c, cookie));
    return error ? 1 : 0;
}
