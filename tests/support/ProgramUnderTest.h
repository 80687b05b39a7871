#pragma once

#include "support/ChildProcess.h"
#include "support/XConnection.h"

#include <QRect>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tqtest {

// The screenshot program as the build makes it (TQ_BINARY_DIR: the build tree, which
// every test program is given): the launcher a user starts, and the program proper it
// runs from its libexec folder.
constexpr char kScreenshotProgram[] = TQ_BINARY_DIR "/src/screenshot/tq_screenshot";
constexpr char kScreenshotProgramProper[] = TQ_BINARY_DIR "/src/screenshot/libexec/tq_screenshot";

// A program under test on the current DISPLAY (tq_screenshot, or another built
// program): started with its arguments and environment, it can be waited for until its
// first visible paint (an area of the root window, polled with xcb_get_image, changes)
// or until a window of it shows; its top-level windows are found with their geometry;
// input goes to it through xdotool; its exit code is read with a bound. It is ended
// (SIGTERM, then SIGKILL) when the object goes.
class ProgramUnderTest {
public:
    static constexpr std::chrono::milliseconds kShowTimeout{20000};
    static constexpr std::chrono::milliseconds kExitTimeout{10000};
    static constexpr std::chrono::milliseconds kPaintPollInterval{1};

    struct Options {
        std::vector<std::string> arguments;
        Environment environment;
        // Files for its standard output and error; empty: temporary files of its own.
        std::string stdoutPath;
        std::string stderrPath;
        // A descriptor of the caller's (a pipe's end) for its standard output instead
        // of a file; -1: not used.
        int stdoutFd = -1;
        // The area of the root watched for the first paint. Give it pixels that the
        // program's first frame changes (the grey of black is black).
        QRect paintProbe{0, 0, 16, 16};
    };

    // Starts `program` (a path) at once.
    explicit ProgramUnderTest(const std::string& program);
    ProgramUnderTest(const std::string& program, const Options& options);
    ~ProgramUnderTest();
    ProgramUnderTest(const ProgramUnderTest&) = delete;
    ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

    pid_t pid() const { return m_process->pid(); }
    bool isRunning() { return m_process->isRunning(); }
    ChildProcess& process() { return *m_process; }

    // True once the probe area differs from what it showed before the start; false when
    // the program ended first or the time ran out.
    bool waitForFirstPaint(std::chrono::milliseconds timeout = kShowTimeout);
    // The first viewable top-level window of the program once one shows; nothing when
    // the program ended first or the time ran out.
    std::optional<XWindow> waitForWindow(std::chrono::milliseconds timeout = kShowTimeout);
    // Waits for a viewable window of the program that satisfies `match`.
    std::optional<XWindow> waitForWindow(const std::function<bool(const XWindow&)>& match,
                                         std::chrono::milliseconds timeout = kShowTimeout);
    // Waits for the first visible paint and then for a window of the program; the
    // window's id as tools take it, empty when the program ended first or the time ran
    // out. What a test of a whole program usually waits for before it sends input.
    std::string waitUntilShown(std::chrono::milliseconds timeout = kShowTimeout);
    // Its viewable top-level windows (by _NET_WM_PID), bottom to top, with geometry.
    std::vector<XWindow> windows();

    // Input through xdotool; true when xdotool succeeded.
    bool xdotool(const std::vector<std::string>& args);
    bool clickAt(const QPoint& at, int button = 1);
    bool pressKey(const std::string& name);

    // The exit code once it has ended within the bound (-1 when a signal ended it).
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = kExitTimeout);
    // What it has written so far.
    std::string output() const { return m_process->output(); }
    std::string errors() const { return m_process->errors(); }

private:
    std::unique_ptr<XConnection> m_connection;
    QRect m_probe;
    std::vector<std::uint32_t> m_probeBefore;
    std::unique_ptr<ChildProcess> m_process;
};

}  // namespace tqtest
