// Shows a window of solid colour stripes at a given place, so that tests know every pixel
// of it, and prints its window id once the stripes are on screen.
//   tq_colour_window <x> <y> <width> <height> [WM_NAME bytes [_NET_WM_NAME UTF-8]]
// WM_NAME defaults to "colour pattern"; an empty argument leaves a property out.
#include "support/HelperXcb.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

// Colours that give different greys, pure primaries among them.
constexpr std::uint32_t kStripes[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff,
                                      0xc89632, 0x1e3c5a, 0x808080, 0xffff00};
constexpr int kStripeCount = sizeof kStripes / sizeof kStripes[0];

void paint(xcb_connection_t* c, xcb_window_t window, xcb_gcontext_t gc, int width, int height)
{
    for (int i = 0; i < kStripeCount; ++i) {
        const std::uint32_t colour = kStripes[i];
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
        const int left = width * i / kStripeCount;
        const int right = width * (i + 1) / kStripeCount;
        const xcb_rectangle_t stripe{static_cast<std::int16_t>(left), 0,
                                     static_cast<std::uint16_t>(right - left),
                                     static_cast<std::uint16_t>(height)};
        xcb_poly_fill_rectangle(c, window, gc, 1, &stripe);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s x y width height [title]\n", argv[0]);
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    const std::string wmName = argc > 5 ? argv[5] : "colour pattern";
    const std::string netWmName = argc > 6 ? argv[6] : "";

    const tqtest::HelperDisplay display = tqtest::openHelperDisplay();
    if (!display.screen)
        return 1;
    xcb_connection_t* c = display.connection.get();
    const xcb_screen_t* screen = display.screen;

    const xcb_window_t window = xcb_generate_id(c);
    // No window manager decorates or moves it: it stays exactly where it is asked to be.
    const std::uint32_t values[] = {screen->black_pixel, 1, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    if (!wmName.empty())
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(wmName.size()), wmName.data());
    if (!netWmName.empty()) {
        const xcb_atom_t property = tqtest::internAtom(c, "_NET_WM_NAME");
        const xcb_atom_t utf8 = tqtest::internAtom(c, "UTF8_STRING");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, utf8, 8,
                            static_cast<std::uint32_t>(netWmName.size()), netWmName.data());
    }
    // Tools find a program's windows by this property, as they find a Qt program's.
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, tqtest::internAtom(c, "_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    xcb_map_window(c, window);
    xcb_flush(c);

    bool announced = false;
    for (;;) {
        std::unique_ptr<xcb_generic_event_t, tqtest::XcbFree> event(xcb_wait_for_event(c));
        if (!event)
            return 0;
        if ((event->response_type & 0x7f) != XCB_EXPOSE)
            continue;
        paint(c, window, gc, width, height);
        // A round trip: the stripes are drawn before anyone is told.
        std::unique_ptr<xcb_get_input_focus_reply_t, tqtest::XcbFree> sync(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        if (!announced) {
            std::printf("%u\n", window);
            std::fflush(stdout);
            announced = true;
        }
    }
}
