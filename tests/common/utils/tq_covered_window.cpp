// A window program as a browser started in the background would be: it waits until the
// program that started it has exited, then shows a window of its own (WM_NAME from its
// argument, _NET_WM_PID its process id) under a cover window, an override-redirect window
// that names no process, and stays until its X connection goes or it is killed.
//   tq_covered_window <title> <process id of the starter>
// Where no window manager runs, only a raise brings the window above the cover.
#include "support/HelperXcb.h"

#include <xcb/xcb.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr std::chrono::milliseconds kParentPollInterval{1};

xcb_window_t createWindow(xcb_connection_t* c, const xcb_screen_t* screen, bool overrideRedirect,
                          std::int16_t at, std::uint16_t size)
{
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->white_pixel, overrideRedirect ? 1u : 0u};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, at, at, size, size, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    return window;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <title> <starter's process id>\n", argv[0]);
        return 2;
    }
    const std::string title = argv[1];
    // The starter hands over and exits first, as xdg-open does (it may have gone already).
    const pid_t starter = static_cast<pid_t>(std::atol(argv[2]));
    while (getppid() == starter)
        std::this_thread::sleep_for(kParentPollInterval);

    const tqtest::HelperDisplay display = tqtest::openHelperDisplay();
    if (!display.screen)
        return 1;
    xcb_connection_t* c = display.connection.get();
    const xcb_screen_t* screen = display.screen;

    const xcb_window_t cover = createWindow(c, screen, true, 0, 300);
    xcb_map_window(c, cover);
    const xcb_window_t window = createWindow(c, screen, false, 40, 100);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, tqtest::internAtom(c, "_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
    // Stacked under the cover while still unmapped: mapping leaves the order as it is.
    const std::uint32_t below[] = {cover, XCB_STACK_MODE_BELOW};
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                         below);
    xcb_map_window(c, window);
    xcb_flush(c);
    while (std::unique_ptr<xcb_generic_event_t, tqtest::XcbFree>(xcb_wait_for_event(c))) {
    }
    return 0;
}
