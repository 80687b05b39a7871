// Measures what a user sees of a program's start-up on the X display named by DISPLAY: the
// milliseconds from starting it to its first visible paint, found by reading one pixel of
// the root window with xcb_get_image every millisecond from just before the start (a map
// notification comes long before the pixels), and the program's peak memory (VmHWM of
// /proc/<pid>/status) a moment after that paint. With --escape MS it then sends the Escape
// key (xdotool) MS milliseconds after the paint and reports whether the program ended.
// The program is then sent SIGINT (SIGKILL if it stays) and reaped.
//   bench_first_paint [--escape MS] X Y runs program [arguments...]
// Prints one line per run and then the medians.
#include <xcb/xcb.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPaintTimeoutMs = 20000;
constexpr int kSettleMs = 300;
constexpr int kExitTimeoutMs = 2000;

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
struct ConnectionDeleter {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

bool rootPixel(xcb_connection_t* c, xcb_window_t root, int x, int y, std::uint32_t* pixel)
{
    std::unique_ptr<xcb_get_image_reply_t, FreeDeleter> reply(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(x),
                                          std::int16_t(y), 1, 1, ~0u),
                            nullptr));
    if (!reply || xcb_get_image_data_length(reply.get()) < 4)
        return false;
    std::memcpy(pixel, xcb_get_image_data(reply.get()), 4);
    *pixel &= 0xffffffu;
    return true;
}

long peakKilobytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

bool exitedWithin(pid_t pid, int ms)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

void stop(pid_t pid)
{
    kill(pid, SIGINT);
    if (!exitedWithin(pid, kExitTimeoutMs)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

struct Run {
    double paintMs = -1;
    long peakKb = -1;
    int escapeEnded = -1;  // 1 ended, 0 still running, -1 not tried
};

Run runOnce(xcb_connection_t* c, xcb_window_t root, int x, int y, char** argv, int escapeMs)
{
    Run run;
    std::uint32_t before = 0;
    if (!rootPixel(c, root, x, y, &before))
        return run;
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
        return run;
    for (;;) {
        std::uint32_t now = 0;
        if (rootPixel(c, root, x, y, &now) && now != before) {
            run.paintMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return run;
        if (Clock::now() - start > std::chrono::milliseconds(kPaintTimeoutMs))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (run.paintMs >= 0 && escapeMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(escapeMs));
        pid_t tool = -1;
        char* key[] = {const_cast<char*>("xdotool"), const_cast<char*>("key"),
                       const_cast<char*>("Escape"), nullptr};
        if (posix_spawnp(&tool, key[0], nullptr, nullptr, key, environ) == 0)
            waitpid(tool, nullptr, 0);
        run.escapeEnded = exitedWithin(pid, kExitTimeoutMs) ? 1 : 0;
        if (run.escapeEnded)
            return run;
    } else if (run.paintMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
        run.peakKb = peakKilobytes(pid);
    }
    stop(pid);
    return run;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int first = 1;
    int escapeMs = -1;
    if (argc > 2 && std::strcmp(argv[1], "--escape") == 0) {
        escapeMs = std::atoi(argv[2]);
        first = 3;
    }
    if (argc < first + 4) {
        std::fprintf(stderr, "usage: %s [--escape MS] X Y runs program [arguments...]\n", argv[0]);
        return 2;
    }
    const int x = std::atoi(argv[first]);
    const int y = std::atoi(argv[first + 1]);
    const int runs = std::atoi(argv[first + 2]);
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(connection.get())) {
        std::fprintf(stderr, "cannot connect to the display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data->root;

    std::vector<double> paints, peaks;
    int ended = 0;
    for (int i = 1; i <= runs; ++i) {
        const Run run = runOnce(connection.get(), root, x, y, argv + first + 3, escapeMs);
        if (run.paintMs < 0) {
            std::fprintf(stderr, "run %d: nothing painted\n", i);
            return 1;
        }
        paints.push_back(run.paintMs);
        if (run.peakKb > 0)
            peaks.push_back(run.peakKb / 1024.0);
        ended += run.escapeEnded == 1;
        std::printf("run %d: first paint %.1f ms", i, run.paintMs);
        if (run.peakKb > 0)
            std::printf(", peak memory %.1f MB", run.peakKb / 1024.0);
        if (run.escapeEnded >= 0)
            std::printf(", Escape %d ms after it %s", escapeMs,
                        run.escapeEnded ? "ended it" : "did not end it");
        std::printf("\n");
        std::fflush(stdout);
        // The desktop is shown again before the next run.
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    }
    std::printf("median first paint %.1f ms", median(paints));
    if (!peaks.empty())
        std::printf(", median peak memory %.1f MB", median(peaks));
    if (escapeMs >= 0)
        std::printf(", Escape ended %d of %d runs", ended, runs);
    std::printf("\n");
    return 0;
}
