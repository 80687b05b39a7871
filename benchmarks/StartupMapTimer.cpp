// Measures the time from starting a program to the moment its full-screen window is
// mapped on the X display named by DISPLAY: the program is started, the root window's
// map notifications are watched, and at the first mapped window that covers the whole
// root the elapsed time is taken; the program is then sent SIGINT and reaped.
//   bench_startup_map_timer <runs> <program> [arguments...]
// Prints one line per run and then the median, in milliseconds.
#include <xcb/xcb.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

extern char** environ;

namespace {

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
struct ConnectionDeleter {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

constexpr int kRunTimeoutMs = 30000;

bool coversRoot(xcb_connection_t* c, xcb_window_t window, const xcb_screen_t* screen)
{
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    return geometry && geometry->width >= screen->width_in_pixels &&
           geometry->height >= screen->height_in_pixels;
}

// Milliseconds to the mapping of a window covering the root, or a negative value.
double timeOneRun(xcb_connection_t* c, const xcb_screen_t* screen, char** programArgv)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, programArgv[0], nullptr, nullptr, programArgv, environ) != 0)
        return -1;
    double elapsed = -1;
    pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (elapsed < 0) {
        std::unique_ptr<xcb_generic_event_t, FreeDeleter> event(xcb_poll_for_event(c));
        if (!event) {
            const auto waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (waited > kRunTimeoutMs || poll(&pfd, 1, kRunTimeoutMs) <= 0 ||
                xcb_connection_has_error(c))
                break;
            continue;
        }
        if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
            continue;
        const Clock::time_point mapped = Clock::now();
        const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event.get());
        if (coversRoot(c, map->window, screen))
            elapsed = std::chrono::duration<double, std::milli>(mapped - start).count();
    }
    kill(pid, SIGINT);
    waitpid(pid, nullptr, 0);
    return elapsed;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s runs program [arguments...]\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection(
        xcb_connect(nullptr, &screenNumber));
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot connect to the display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    const xcb_screen_t* screen = it.data;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    std::vector<double> times;
    for (int run = 1; run <= runs; ++run) {
        const double ms = timeOneRun(c, screen, argv + 2);
        if (ms < 0) {
            std::fprintf(stderr, "run %d: no full-screen window appeared\n", run);
            return 1;
        }
        std::printf("run %d: %.1f ms\n", run, ms);
        std::fflush(stdout);
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    std::printf("median of %zu runs: %.1f ms\n", n, median);
    return 0;
}
