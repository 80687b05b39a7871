/*
 * Runs a program on the current display and watches it from outside through an X connection of its
 * own. The root's probe area is read before the process starts, and waitForFirstPaint() compares
 * later readings with that one. The waits also stop when the program ends, so a crash does not
 * cost the full timeout. waitUntilShown() chains the paint wait and the window wait under one time
 * limit.
 */
#include "support/ProgramUnderTest.h"

#include "support/Wait.h"
#include "support/XInput.h"

#include <algorithm>
#include <stdexcept>

namespace tqtest {

namespace {

constexpr auto kWindowPollInterval = std::chrono::milliseconds(20);

}  // namespace

ProgramUnderTest::ProgramUnderTest(const std::string& program)
    : ProgramUnderTest(program, Options())
{
}

ProgramUnderTest::ProgramUnderTest(const std::string& program, const Options& options)
    : m_connection(std::make_unique<XConnection>()), m_probe(options.paintProbe)
{
    // What the probe shows before the program can paint anything.
    m_probeBefore = m_connection->rootPixels(m_probe);
    std::vector<std::string> arguments = {program};
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    ProcessOptions processOptions;
    processOptions.environment = options.environment;
    processOptions.stdoutPath = options.stdoutPath;
    processOptions.stderrPath = options.stderrPath;
    processOptions.stdoutFd = options.stdoutFd;
    m_process = std::make_unique<ChildProcess>(arguments, processOptions);
    if (!m_process->started())
        throw std::runtime_error("ProgramUnderTest: cannot start " + program);
}

// Members are destroyed in reverse order of declaration, so the process object goes before the X
// connection.
ProgramUnderTest::~ProgramUnderTest() = default;

bool ProgramUnderTest::waitForFirstPaint(std::chrono::milliseconds timeout)
{
    bool painted = false;
    waitUntil(
        [&] {
            const std::vector<std::uint32_t> now = m_connection->rootPixels(m_probe);
            // An empty reading holds no pixels to compare, so it does not count as a paint.
            painted = !now.empty() && now != m_probeBefore;
            // The end of the program stops the wait too, so the result is taken from painted and
            // not from waitUntil().
            return painted || !m_process->isRunning();
        },
        timeout, kPaintPollInterval);
    return painted;
}

std::optional<XWindow> ProgramUnderTest::waitForWindow(std::chrono::milliseconds timeout)
{
    return waitForWindow([](const XWindow&) { return true; }, timeout);
}

std::optional<XWindow> ProgramUnderTest::waitForWindow(
    const std::function<bool(const XWindow&)>& match, std::chrono::milliseconds timeout)
{
    std::optional<XWindow> found;
    waitUntil(
        [&] {
            // The windows come bottom to top, so the lowest one that matches is taken.
            for (const XWindow& window : windows()) {
                if (match(window)) {
                    found = window;
                    return true;
                }
            }
            // Returning true here only ends the wait; found stays empty, and the caller sees that
            // no window came.
            return !m_process->isRunning();
        },
        timeout, kWindowPollInterval);
    return found;
}

std::string ProgramUnderTest::waitUntilShown(std::chrono::milliseconds timeout)
{
    // One deadline covers both waits: with 20000 ms in all and a paint after 3000 ms, about 17000
    // ms remain for the window.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!waitForFirstPaint(timeout))
        return std::string();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const std::optional<XWindow> window =
        waitForWindow(std::max(left, std::chrono::milliseconds(0)));
    // The program may have ended since its window was found, and an id would then be of no use to
    // the caller.
    return window && isRunning() ? window->idText() : std::string();
}

std::vector<XWindow> ProgramUnderTest::windows()
{
    return m_connection->windowsOf(pid());
}

bool ProgramUnderTest::xdotool(const std::vector<std::string>& args)
{
    // The qualified name is needed, because a plain xdotool(args) would find this member and call
    // itself without end.
    return tqtest::xdotool(args);
}

bool ProgramUnderTest::clickAt(const QPoint& at, int button)
{
    return tqtest::clickAt(at, button);
}

bool ProgramUnderTest::pressKey(const std::string& name)
{
    return tqtest::pressKey(name);
}

std::optional<int> ProgramUnderTest::waitForExit(std::chrono::milliseconds timeout)
{
    return m_process->waitForExit(timeout);
}

}  // namespace tqtest
