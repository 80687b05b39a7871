/*
 * Starts the drawing program as a child whose standard output goes to a file in m_dir, and polls
 * that file until a first line, kept as the window id, appears.
 */
#include "support/ColourWindow.h"

#include "support/Wait.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tqtest {

namespace {

constexpr auto kAppearTimeout = std::chrono::seconds(10);

// A missing or still empty file makes getline fail and gives an empty string, which the
// constructor's wait takes as not yet.
std::string firstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return in ? line : std::string();
}

}  // namespace

ColourWindow::ColourWindow(const QRect& rect, const std::string& wmName,
                           const std::string& netWmName)
    : m_rect(rect)
{
    const std::string out = m_dir.filePath("window-id").toStdString();
    tqtest::ProcessOptions options;
    options.stdoutPath = out;
    // m_process is declared after m_dir, so the child object is destroyed before the folder
    // holding its output.
    m_process = std::make_unique<tqtest::ChildProcess>(
        std::vector<std::string>{TQ_BINARY_DIR "/tests/screenshot/tq_colour_window",
                                 std::to_string(rect.x()), std::to_string(rect.y()),
                                 std::to_string(rect.width()), std::to_string(rect.height()),
                                 wmName, netWmName},
        options);
    if (!tqtest::waitUntil([&] { return !firstLine(out).empty(); }, kAppearTimeout))
        throw std::runtime_error("ColourWindow: the window did not appear");
    m_id = firstLine(out);
}

}  // namespace tqtest
