/*
 * Launches the screenshot program as a child process and tells from a root window pixel when its
 * overlay has been drawn. The pixel is sampled before the launch, its overlay grey is computed,
 * and the same spot is polled until it shows that grey or the process ends. Window geometry comes
 * from command-line tools asked about the child's process id, so a start must have created the
 * process first. The window manager helper follows the same pattern: launch, then poll for a
 * visible sign.
 */
#include "ProgramRunner.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

const char kProgram[] = TQ_BINARY_DIR "/src/screenshot/tq_screenshot";
constexpr auto kPaintPollInterval = 5ms;
constexpr auto kWindowManagerTimeout = 10s;

// xcb hands out replies allocated with malloc, so they must be released with free, not delete.
struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
struct ConnectionDeleter {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

// Sets variables for the lifetime of the object and puts the old values back.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& variables)
    {
        for (const auto& [name, value] : variables) {
            const char* old = std::getenv(name.c_str());
            // An optional keeps "was unset" apart from "was set to an empty string". The old value
            // is copied into a std::string before the change below, which may invalidate the
            // pointer from getenv.
            m_previous.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value.empty())
                ::unsetenv(name.c_str());
            else
                ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : m_previous) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_previous;
};

// Drops blank lines, so empty tool output gives no entries at all.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

}  // namespace

ProgramRunner::ProgramRunner(const std::string& folder,
                             const std::vector<std::pair<std::string, std::string>>& environment)
    : m_folder(folder), m_environment(environment)
{
}

bool ProgramRunner::startAndWaitForFirstPaint(const QPoint& probe, std::chrono::milliseconds timeout)
{
    // Must be read before the launch: once the overlay is up, the original colour at this spot is
    // gone.
    const std::optional<Rgb> before = rootPixel(probe);
    if (!before)
        return false;
    const Rgb grey = overlayGrey(*before);
    {
        // The inner block restores the variables as soon as the process object exists, so the
        // polling below and its X connections run with the test's own environment.
        ScopedEnvironment environment(m_environment);
        m_process = std::make_unique<TestProcess>(std::vector<std::string>{kProgram}, m_folder + "/stdout",
                                                  m_folder + "/stderr");
    }
    return waitUntil(
        [&] {
            // A program that has exited ends the wait at once instead of using up the timeout; the
            // isRunning check after the wait then turns that into false.
            if (!m_process->isRunning())
                return true;
            const std::optional<Rgb> now = rootPixel(probe);
            return now && *now == grey && grey != *before;
        },
        timeout, kPaintPollInterval) &&
           m_process->isRunning();
}

std::string ProgramRunner::standardError() const
{
    std::ifstream in(m_folder + "/stderr");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<ProgramRunner::Window> ProgramRunner::windows()
{
    std::vector<Window> found;
    const ToolResult ids = runTool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(m_process->pid())});
    for (const std::string& id : splitLines(ids.output)) {
        const std::string info = runTool({"xwininfo", "-id", id}).output;
        // Reads the integer after a label: stoi skips the spaces and stops at the first non-digit,
        // so "Width: 640" gives 640. A missing label gives 0, so a window that vanished since the
        // search is listed with an empty rectangle.
        const auto number = [&](const std::string& label) {
            const std::size_t at = info.find(label);
            return at == std::string::npos ? 0 : std::stoi(info.substr(at + label.size()));
        };
        found.push_back({id, QRect(number("Absolute upper-left X:"), number("Absolute upper-left Y:"),
                                   number("Width:"), number("Height:"))});
    }
    return found;
}

std::optional<Rgb> rootPixel(const QPoint& at)
{
    // xcb_connect returns an object even on failure, and that too has to be passed to
    // xcb_disconnect, so it is owned before the error check.
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection(xcb_connect(nullptr, nullptr));
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c))
        return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    std::unique_ptr<xcb_get_image_reply_t, FreeDeleter> image(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<std::int16_t>(at.x()),
                      static_cast<std::int16_t>(at.y()), 1, 1, ~0u),
        nullptr));
    // The reply is null when the request fails, for instance for a point outside the root window.
    if (!image || xcb_get_image_data_length(image.get()) < 4)
        return std::nullopt;
    // 24-bit TrueColor in 32-bit units, least significant byte first: blue, green, red.
    const std::uint8_t* data = xcb_get_image_data(image.get());
    return Rgb{data[2], data[1], data[0]};
}

WindowManager::WindowManager()
{
    m_process = std::make_unique<TestProcess>(std::vector<std::string>{"openbox", "--sm-disable"});
    const bool announced = waitUntil(
        [] {
            const ToolResult check = runTool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
            // xprop can exit with 0 although the property is not set, so the output must name a
            // window as well.
            return check.exitCode == 0 && check.output.find("window id") != std::string::npos;
        },
        kWindowManagerTimeout);
    if (!announced)
        throw std::runtime_error("WindowManager: openbox did not start");
}
