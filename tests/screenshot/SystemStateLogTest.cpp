// The system-state block and its file: the twelve lines, their line ends, the edit-mode
// line, appending, and which requests write a block.

#include "screenshot/editor/SystemStateLog.h"

#include "support/FileText.h"
#include "support/LogRing.h"
#include "support/SettingsSandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

using tqtest::SettingsSandbox;

using tqtest::LogRing;

namespace {

// Checks the text of a system-state block, how blocks accumulate in the storage folder's file, and
// which request values cause a write. The tests start from one sample state, pass the produced
// text through a splitter that also checks line ends, and compare the resulting lines by index.
// Tests that touch the file create a settings sandbox and set the storage location before asking
// for the file path or writing, since the path follows that setting.
const std::string kStart = std::string(31, '-') + "START SYSTEM STATE LOG" + std::string(35, '-');
// Two characters shorter than the start line: 31 + 20 + 35 = 86 against 31 + 22 + 35 = 88, the
// length of the dashed line inside the block.
const std::string kEnd = std::string(31, '-') + "END SYSTEM STATE LOG" + std::string(35, '-');

// Negative coordinates are included so that the expected lines also cover signs. The rectangles
// are given as x, y, width, height, which the block splits into a position line and a dimension
// line.
SystemState sampleState()
{
    SystemState state;
    state.editMode = 3;
    state.selectedColor = "255,0,0";
    state.mouseGlobalPosition = QPoint(123, -4);
    state.editToolbar = QRect(10, 20, 40, 300);
    state.actionToolbar = QRect(-5, 600, 420, 36);
    return state;
}

// The block's lines; false when a line does not end with CR LF.
std::vector<std::string> crlfLines(const std::string& text, bool* allCrlf)
{
    std::vector<std::string> lines;
    *allCrlf = true;
    std::size_t start = 0;
    // Text that ends in a line feed adds no empty last line, because start then equals the size.
    // Empty text gives no lines and leaves the flag true, so callers check the line count as well.
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // An unterminated tail is kept as a line but clears the flag: "a\r\nb" gives "a" and "b"
        // with false.
        if (end == std::string::npos) {
            *allCrlf = false;
            lines.push_back(text.substr(start));
            break;
        }
        std::string line = text.substr(start, end - start);
        // The empty check must come first, since back() on an empty string is undefined. A line
        // with a bare line feed is kept unchanged.
        if (line.empty() || line.back() != '\r')
            *allCrlf = false;
        else
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string readFile(const QString& path)
{
    return tqtest::readFile(path.toStdString());
}

}  // namespace

TEST(SystemStateLog, BlockHasTheTwelveLinesEachEndingWithCarriageReturnAndLineFeed)
{
    // A fixed moment keeps the date line predictable; the time of day does not appear in it.
    const QDateTime when(QDate(2014, 11, 3), QTime(17, 5, 9));
    bool allCrlf = false;
    const std::vector<std::string> lines =
        crlfLines(SystemStateLog::block(sampleState(), when).toStdString(), &allCrlf);
    EXPECT_TRUE(allCrlf);
    const std::vector<std::string> expected = {
        kStart,
        "Log Date and Time: Mon November 3 14",
        std::string(88, '-'),
        "Screenshot is currently in window captured mode! ",
        "Current selected color is r,g,b: 255,0,0",
        "Screenshot action tool is at EDIT_MODE_FRAME_ADD ",
        "Current mouse global position(x,y): 123, -4",
        "Current edit tool bar window position(x,y): 10, 20",
        "Current edit tool bar window dimension(w,h): 40, 300",
        "Current action tool bar window position(x,y): -5, 600",
        "Current action tool bar window dimension(w,h): 420, 36",
        kEnd,
    };
    EXPECT_EQ(lines, expected);
}

TEST(SystemStateLog, EditModeLineNamesEveryModeAndAnEmptyColourEndsTheLine)
{
    const char* const names[] = {"EDIT_MODE_NORMAL",        "EDIT_MODE_TEXT_ADD",
                                 "EDIT_MODE_ARROW_ADD",     "EDIT_MODE_FRAME_ADD",
                                 "EDIT_MODE_HIGHLIGHT_ADD", "EDIT_MODE_BLURTOOL_ADD"};
    // The mode is the index into names, so the order of that array is part of what is checked.
    for (int mode = 0; mode < 6; ++mode) {
        SystemState state = sampleState();
        state.editMode = mode;
        state.selectedColor.clear();
        bool allCrlf = false;
        const auto lines = crlfLines(
            SystemStateLog::block(state, QDateTime::currentDateTime()).toStdString(), &allCrlf);
        // Stops the test before the indexing below could run past the end.
        ASSERT_EQ(lines.size(), 12u);
        EXPECT_EQ(lines[5], std::string("Screenshot action tool is at ") + names[mode] + " ");
        EXPECT_EQ(lines[4], "Current selected color is r,g,b: ");
    }
}

TEST(SystemStateLog, AppendsBlocksAfterWhatTheFileHolds)
{
    SettingsSandbox home;
    const QString folder = QString::fromStdString(home.path()) + "/storage";
    ASSERT_TRUE(QDir().mkpath(folder));
    home.setValue("storage_hidden_location", folder.toStdString());
    EXPECT_EQ(SystemStateLog::filePath(), folder + "/screenshotSystemState.txt");
    {
        // The inner scope closes the file, flushing the earlier content before the first append
        // opens it.
        QFile file(SystemStateLog::filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier content\r\n");
    }
    EXPECT_TRUE(SystemStateLog::append(sampleState()));
    EXPECT_TRUE(SystemStateLog::append(sampleState()));
    bool allCrlf = false;
    const auto lines = crlfLines(readFile(SystemStateLog::filePath()), &allCrlf);
    EXPECT_TRUE(allCrlf);
    // One earlier line plus two blocks of 12 makes 25: the blocks take indexes 1 to 12 and 13 to
    // 24.
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0], "earlier content");
    EXPECT_EQ(lines[1], kStart);
    EXPECT_EQ(lines[12], kEnd);
    EXPECT_EQ(lines[13], kStart);
    EXPECT_EQ(lines[24], kEnd);
}

TEST(SystemStateLog, NewLogIsItsOwnersAloneAndALinkAtItsNameIsNeverFollowed)
{
    SettingsSandbox home;
    const std::string folder = home.path() + "/storage";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    home.setValue("storage_hidden_location", folder);
    const mode_t previous = ::umask(022);
    EXPECT_TRUE(SystemStateLog::append(sampleState()));
    ::umask(previous);
    struct stat status {};
    ASSERT_EQ(::stat(SystemStateLog::filePath().toLocal8Bit().constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    QFile::remove(SystemStateLog::filePath());
    const QString target = QString::fromStdString(home.path()) + "/elsewhere.txt";
    ASSERT_TRUE(QFile::link(target, SystemStateLog::filePath()));
    EXPECT_FALSE(SystemStateLog::append(sampleState()));
    EXPECT_FALSE(QFile::exists(target));
}

TEST(SystemStateLog, MissingFolderLosesTheBlockQuietly)
{
    SettingsSandbox home;
    // The folder is never created here, and append must not create the file either.
    home.setValue("storage_hidden_location", home.path() + "/not/there");
    LogRing log;
    EXPECT_FALSE(SystemStateLog::append(sampleState()));
    EXPECT_FALSE(QFile::exists(SystemStateLog::filePath()));
    // Only the settings read shows in the log.
    EXPECT_EQ(log.count("screenshotSystemState"), 0);
    EXPECT_EQ(log.count("[Warning]") + log.count("[Critical]"), 0);
}

struct RequestCase {
    const char* name;
    int detail;
    bool writes;
    const char* message;  // the extra debug message, "" for none
};

// GoogleTest finds this overload by argument type and prints the row's name instead of its raw
// bytes.
void PrintTo(const RequestCase& c, std::ostream* os)
{
    *os << c.name;
}

class StateRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(StateRequest, WritesOneBlockForZeroOneAndTwoOnly)
{
    const RequestCase& c = GetParam();
    SettingsSandbox home;
    home.setValue("storage_hidden_location", home.path());
    LogRing log;
    // Counts calls of the state callback, which must run once for a written block and not at all
    // for a refused request.
    int reads = 0;
    const bool written =
        SystemStateLog::handleRequest(static_cast<Basin::DumpDetail>(c.detail), [&] {
            ++reads;
            return sampleState();
        });
    EXPECT_EQ(written, c.writes);
    EXPECT_EQ(reads, c.writes ? 1 : 0);
    bool allCrlf = false;
    const auto lines = crlfLines(readFile(SystemStateLog::filePath()), &allCrlf);
    EXPECT_EQ(lines.size(), c.writes ? 12u : 0u);
    const std::string signature =
        "void SelectionWindowWidget::handle_systemStateLog(Basin::DumpDetail)";
    // Expected for refused requests too, so this line is logged whatever the detail value.
    EXPECT_EQ(log.count(signature + "  processing..."), 1);
    // Tests the first character, so a row's message must never be null.
    if (*c.message) {
        EXPECT_EQ(log.count(signature + "  " + c.message), 1);
    }
    // The phrase is common to the brief and full messages, so the silent and refused rows must log
    // neither.
    EXPECT_EQ(log.count("System State requested"), *c.message ? 1 : 0);
}

// The row names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Details, StateRequest,
    ::testing::Values(RequestCase{"silent", 0, true, ""},
                      RequestCase{"brief", 1, true, "Brief System State requested"},
                      RequestCase{"full", 2, true, "Full System State requested"},
                      RequestCase{"three", 3, false, ""}, RequestCase{"negative", -1, false, ""}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });
