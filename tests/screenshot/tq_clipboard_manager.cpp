// A minimal clipboard manager of the freedesktop protocol, for tests: it owns
// CLIPBOARD_MANAGER and prints its window id; when a client asks it to SAVE_TARGETS, it
// fetches the clipboard's image/png from that client, takes the clipboard over, answers
// the client, and from then on serves the kept PNG (and TARGETS) to anyone who pastes.
//   tq_clipboard_manager
#include "support/HelperXcb.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using Event = std::unique_ptr<xcb_generic_event_t, tqtest::XcbFree>;

// Enough for the test images without the incremental transfer.
constexpr std::uint32_t kMaxPropertyWords = 4 * 1024 * 1024;

struct Atoms {
    // The first two are selections and the next three are targets; kept is the property on this
    // program's own window into which the PNG is delivered.
    xcb_atom_t clipboard, manager, saveTargets, targets, png, kept;
};

// Ends one selection request. A property of XCB_ATOM_NONE tells the requestor that it was refused;
// otherwise the data must already be in that property, because the requestor reads it on receiving
// this event.
void notify(xcb_connection_t* c, const xcb_selection_request_event_t& request, xcb_atom_t property)
{
    xcb_selection_notify_event_t answer{};
    answer.response_type = XCB_SELECTION_NOTIFY;
    answer.time = request.time;
    answer.requestor = request.requestor;
    answer.selection = request.selection;
    answer.target = request.target;
    answer.property = property;
    // With an empty event mask the server delivers the event to the client that created the
    // requestor window, whatever that client has selected.
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&answer));
    // Requests wait in a buffer, and the main loop goes on to block for events, so the answer has
    // to be pushed out here.
    xcb_flush(c);
}

// Asks the clipboard's owner for its PNG and waits for the answer.
bool fetchPng(xcb_connection_t* c, xcb_window_t window, const Atoms& atoms, std::string* png)
{
    xcb_convert_selection(c, window, atoms.clipboard, atoms.png, atoms.kept, XCB_CURRENT_TIME);
    xcb_flush(c);
    for (;;) {
        Event event(xcb_wait_for_event(c));
        // A null event means that the connection is gone; the wait has no time limit of its own.
        if (!event)
            return false;
        // The top bit marks events sent by another client, as selection answers are: 31 arrives as
        // 159, and the mask turns it back into 31.
        if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            continue;
        const auto* done = reinterpret_cast<xcb_selection_notify_event_t*>(event.get());
        // Nobody owns the clipboard, or its owner cannot give a PNG.
        if (done->property == XCB_ATOM_NONE)
            return false;
        // The read deletes the property once it has been read to its end. The length limit is in
        // 4-byte words, so it allows 16 MiB.
        std::unique_ptr<xcb_get_property_reply_t, tqtest::XcbFree> value(xcb_get_property_reply(
            c,
            xcb_get_property(c, 1, window, atoms.kept, XCB_GET_PROPERTY_TYPE_ANY, 0,
                             kMaxPropertyWords),
            nullptr));
        // An owner that starts an incremental transfer sets another type on the property, so it
        // counts as a failure and the PNG kept before stays.
        if (!value || value->type != atoms.png)
            return false;
        png->assign(static_cast<const char*>(xcb_get_property_value(value.get())),
                    static_cast<std::size_t>(xcb_get_property_value_length(value.get())));
        return !png->empty();
    }
}

void serve(xcb_connection_t* c, const xcb_selection_request_event_t& request, const Atoms& atoms,
           const std::string& png)
{
    // Old clients may leave the property out; by convention the target's name then serves as the
    // property.
    const xcb_atom_t property =
        request.property == XCB_ATOM_NONE ? request.target : request.property;
    if (request.target == atoms.targets) {
        const xcb_atom_t offered[] = {atoms.targets, atoms.png};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM,
                            32, 2, offered);
        notify(c, request, property);
        return;
    }
    if (request.target == atoms.png) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, atoms.png, 8,
                            static_cast<std::uint32_t>(png.size()), png.data());
        notify(c, request, property);
        return;
    }
    // Any other target is refused, so that the requestor does not wait for an answer.
    notify(c, request, XCB_ATOM_NONE);
}

}  // namespace

int main()
{
    const tqtest::HelperDisplay display = tqtest::openHelperDisplay();
    if (!display.screen)
        return 1;
    xcb_connection_t* c = display.connection.get();
    const xcb_screen_t* screen = display.screen;
    // The window is never mapped. It exists to own the selections and to receive the PNG's
    // property.
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const Atoms atoms{
        tqtest::internAtom(c, "CLIPBOARD"),    tqtest::internAtom(c, "CLIPBOARD_MANAGER"),
        tqtest::internAtom(c, "SAVE_TARGETS"), tqtest::internAtom(c, "TARGETS"),
        tqtest::internAtom(c, "image/png"),    tqtest::internAtom(c, "KEPT")};
    xcb_set_selection_owner(c, window, atoms.manager, XCB_CURRENT_TIME);
    xcb_flush(c);
    std::printf("0x%x\n", window);
    // Output to a pipe is buffered, so a test waiting for the id would not see it without the
    // flush.
    std::fflush(stdout);

    std::string png;
    while (Event event{xcb_wait_for_event(c)}) {
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
            continue;
        const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event.get());
        if (request.selection == atoms.manager && request.target == atoms.saveTargets) {
            // The fetch has to come before the takeover: the request goes to whoever owns the
            // clipboard at that moment.
            const bool kept = fetchPng(c, window, atoms, &png);
            if (kept)
                xcb_set_selection_owner(c, window, atoms.clipboard, XCB_CURRENT_TIME);
            // The client is answered after the takeover has been requested, since it may exit as
            // soon as it hears that its data was kept.
            notify(c, request, kept ? request.property : static_cast<xcb_atom_t>(XCB_ATOM_NONE));
        } else if (request.selection == atoms.clipboard && !png.empty()) {
            serve(c, request, atoms, png);
        } else {
            notify(c, request, XCB_ATOM_NONE);
        }
    }
    return 0;
}
