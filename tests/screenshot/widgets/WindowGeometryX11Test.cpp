// The snap list, the screens and the grab on real X servers, checked against xwininfo,
// xrandr's monitors and ImageMagick's import of the root window.
#include "screenshot/widgets/QtPrinters.h"
#include "screenshot/widgets/WindowGeometry.h"
#include "support/ChildProcess.h"
#include "support/ColourWindow.h"
#include "support/RgbImage.h"
#include "support/Wait.h"
#include "support/X11AppTest.h"

#include <QDir>
#include <QPixmap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <sstream>

using tqtest::ChildProcess;
using tqtest::ColourWindow;
using tqtest::Rgb;
using tqtest::RgbImage;
using tqtest::runProcess;
using tqtest::twoMonitorSetup;
using tqtest::X11AppTest;

namespace {

// What xwininfo tells of one window.
struct XwininfoWindow {
    QString id;
    QString name;  // null when it "has no name"
    std::vector<XwininfoWindow> children;
};

// Parses the tree of `xwininfo -root -tree`, which lists the front-most window first,
// each window's children indented below it.
std::vector<XwininfoWindow> parseTree(const std::string& text)
{
    // Groups are the indent, the window id and the title. For "(has no name)" the third group
    // takes no part in the match. The header lines of the output have no id right after their
    // indent, so they don't match.
    static const QRegularExpression line(
        R"re(^(\s+)(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\)))re");
    std::vector<XwininfoWindow> roots;
    std::vector<std::pair<int, std::vector<XwininfoWindow>*>> levels;  // indent, list
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        const auto match = line.match(QString::fromStdString(raw));
        if (!match.hasMatch())
            continue;
        const int indent = static_cast<int>(match.captured(1).size());
        // Entries at the same or a deeper indent must go before the push below. They point into
        // elements of the list about to grow, and a reallocation would leave them dangling. With
        // indents 5, 8, 5 the third line pops both earlier entries and lands in roots.
        while (!levels.empty() && levels.back().first >= indent)
            levels.pop_back();
        std::vector<XwininfoWindow>* target = levels.empty() ? &roots : levels.back().second;
        target->push_back(XwininfoWindow{
            match.captured(2), match.hasCaptured(3) ? match.captured(3) : QString(), {}});
        // Lines indented deeper than this one now go into this window's own list.
        levels.emplace_back(indent, &target->back().children);
    }
    return roots;
}

// The window's rectangle, border included, when xwininfo calls it viewable InputOutput.
std::optional<QRect> shownRect(const QString& id)
{
    const std::string info = runProcess({"xwininfo", "-id", id.toStdString()}).out;
    // Reads the number after a label, or 0 when the label is absent; stoi skips the padding
    // blanks. The search is case-sensitive, so "Width: " does not stop at "Border width: ".
    auto number = [&](const char* label) {
        const auto at = info.find(label);
        return at == std::string::npos ? 0 : std::stoi(info.substr(at + std::strlen(label)));
    };
    // IsViewable also requires every ancestor to be mapped, so a mapped child of an unmapped
    // window is left out here.
    if (info.find("Map State: IsViewable") == std::string::npos ||
        info.find("Class: InputOutput") == std::string::npos)
        return std::nullopt;
    // xwininfo's absolute corner is the border's corner; width and height exclude it.
    const int border = number("Border width: ");
    // The border counts on both sides: a width of 100 with a border of 1 gives 102.
    return QRect(number("Absolute upper-left X: "), number("Absolute upper-left Y: "),
                 number("Width: ") + 2 * border, number("Height: ") + 2 * border);
}

// Adds children before their parent and keeps the front-to-back order of siblings, the order the
// snap list is compared in. A window that is not shown adds nothing itself, yet its children are
// still asked one by one.
void appendExpected(const XwininfoWindow& window, QList<SnapRect>* list)
{
    for (const XwininfoWindow& child : window.children)
        appendExpected(child, list);
    if (const auto rect = shownRect(window.id))
        list->append(SnapRect(*rect, window.name));
}

class WindowGeometryX11 : public X11AppTest {};

TEST_F(WindowGeometryX11, SnapListMatchesTheWindowsXwininfoShows)
{
    startServer("800x600x24");
    ChildProcess back({"xterm", "-T", "Back terminal", "-geometry", "40x10+30+40"});
    ChildProcess front({"xterm", "-T", "Front terminal", "-geometry", "30x8+200+150"});
    ChildProcess hidden({"xterm", "-T", "Hidden terminal", "-geometry", "30x8+400+300"});
    // Each search waits until a window of that title is visible, so the unmapping and raising
    // below find their windows already mapped.
    for (const char* title : {"Back terminal", "Front terminal", "Hidden terminal"})
        ASSERT_EQ(
            runProcess({"xdotool", "search", "--sync", "--onlyvisible", "--name", title}).exitCode,
            0);
    // The hidden terminal keeps running, so its window still exists in the tree but is no longer
    // viewable.
    ASSERT_EQ(
        runProcess({"xdotool", "search", "--name", "Hidden terminal", "windowunmap", "--sync"})
            .exitCode,
        0);
    // The front terminal was mapped last, so it is on top; make sure of it all the same.
    ASSERT_EQ(runProcess({"xdotool", "search", "--name", "Front terminal", "windowraise"}).exitCode,
              0);
    // The application starts only after the stacking order is set, and both the expected and the
    // actual list are read afterwards.
    startApplicationOnServer();

    QList<SnapRect> expected;
    for (const XwininfoWindow& window : parseTree(runProcess({"xwininfo", "-root", "-tree"}).out))
        appendExpected(window, &expected);
    // The one monitor fills the server's 800x600 screen, and its entry comes after the windows.
    expected.append(SnapRect(QRect(0, 0, 800, 600), "screen"));

    const QList<SnapRect> list = WindowGeometry::snapRects();
    ASSERT_EQ(list.size(), expected.size());
    for (int i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].rect, expected[i].rect) << "entry " << i;
        EXPECT_EQ(list[i].name, expected[i].name) << "entry " << i;
    }
    // Both terminals are in it, the front one (with its inner window first) ahead.
    ASSERT_GE(list.size(), 5);
    // Each terminal gives two entries, its inner window and then its titled outer one: 0 and 1 for
    // the front, 2 and 3 for the back, and 4 is the screen. That makes the minimum of five.
    EXPECT_EQ(list[1].name, "Front terminal");
    EXPECT_EQ(list[3].name, "Back terminal");
    EXPECT_TRUE(list[0].name.isNull());
    for (const SnapRect& entry : list)
        EXPECT_NE(entry.name, "Hidden terminal");
}

struct TitleCase {
    // Serves as the GoogleTest case name too, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    std::string wmName;  // bytes of WM_NAME (ISO 8859-1), empty for none
    std::string netWmName;  // UTF-8 of _NET_WM_NAME, empty for none
    QString expected;
};

// Prints the short case name, which keeps the 300-character title out of the test's parameter
// output.
void PrintTo(const TitleCase& c, std::ostream* os)
{
    *os << c.name;
}

class Titles : public X11AppTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(Titles, ComeFromNetWmNameElseWmName)
{
    const TitleCase& c = GetParam();
    startServer("640x480x24");
    ColourWindow window(QRect(10, 10, 80, 40), c.wmName, c.netWmName);
    startApplicationOnServer();
    const QList<SnapRect> list = WindowGeometry::snapRects();
    // The coloured window and the screen, nothing else.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].rect, QRect(10, 10, 80, 40));
    EXPECT_EQ(list[0].name, c.expected);
    // QString's == treats a null and an empty string as equal, so whether the name is null needs a
    // check of its own.
    EXPECT_EQ(list[0].name.isNull(), c.expected.isNull());
}

// Five UTF-16 units, then 300 characters of two units each (U+1F600).
std::string smileys()
{
    // The first part is 7 bytes but 5 UTF-16 units, and each smiley is 4 bytes but 2 units, so the
    // whole is 605 units long.
    std::string s = "Gr\xc3\xbc\xc3\x9f ";
    for (int i = 0; i < 300; ++i)
        s += "\xf0\x9f\x98\x80";
    return s;
}

// In the long row 124 smileys fit: 5 + 124 * 2 = 253 units. Unit 254 would be the first half of
// the next pair.
INSTANTIATE_TEST_SUITE_P(
    Properties, Titles,
    ::testing::Values(TitleCase{"wmNameLatin1", "Caf\xe9", "", QString::fromUtf8("Caf\xc3\xa9")},
                      TitleCase{"netWmNameWins", "old name", "new name", "new name"},
                      // 254 units would end inside a pair; the half pair goes as well.
                      TitleCase{"longTitleCut", "", smileys(),
                                QString::fromUtf8(smileys().c_str()).left(253)},
                      TitleCase{"none", "", "", QString()}),
    [](const ::testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.name); });

struct WorkAreaCase {
    const char* name;
    // One argument list per command, program name first, handed to startApplication.
    std::vector<std::vector<std::string>> setup;
    SnapRect expected;
};

void PrintTo(const WorkAreaCase& c, std::ostream* os)
{
    *os << c.name;
}

class WorkArea : public X11AppTest, public ::testing::WithParamInterface<WorkAreaCase> {};

TEST_P(WorkArea, DecidesWhetherTheBareScreenIsFound)
{
    const WorkAreaCase& c = GetParam();
    startApplication("640x480x24", c.setup);
    const QList<SnapRect> list = WindowGeometry::snapRects();
    // The point is the middle of the screen, with no window over it. Both rows expect the same
    // rectangle, so only the name tells the fallback from the screen's own entry.
    EXPECT_EQ(WindowGeometry::rectUnderPoint(&list, QRect(0, 0, 640, 480), 320, 240), c.expected);
}

// The work area is given as x, y, width, height: a height of 440 leaves 40 of the 480 rows to the
// panel, so it differs from the screen's rectangle.
INSTANTIATE_TEST_SUITE_P(Layouts, WorkArea,
                         ::testing::Values(
                             // No panel: the screen is its own work area and is passed over.
                             WorkAreaCase{
                                 "wholeScreen", {}, SnapRect(QRect(0, 0, 640, 480), "zovodev")},
                             WorkAreaCase{"panelAtFoot",
                                          {{"xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set",
                                            "_NET_WORKAREA", "0, 0, 640, 440"}},
                                          SnapRect(QRect(0, 0, 640, 480), "screen")}),
                         [](const ::testing::TestParamInfo<WorkAreaCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(WindowGeometryX11, TwoMonitorsGiveOneDesktopAndOneScreenEntryEach)
{
    startApplication("3200x1080x24", twoMonitorSetup(false));
    EXPECT_EQ(WindowGeometry::zovodevGeometry(), QRect(0, 0, 3200, 1080));
    QList<QRect> screens = WindowGeometry::screenRects();
    // Sorting by x keeps the test independent of the order in which the screens are reported.
    std::sort(screens.begin(), screens.end(),
              [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
    EXPECT_EQ(screens, (QList<QRect>{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)}));
    const QList<SnapRect> list = WindowGeometry::snapRects();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].name, "screen");
    EXPECT_EQ(list[1].name, "screen");
}

class Grab : public X11AppTest, public ::testing::WithParamInterface<bool> {};

// Takes the steps one by one because the coloured windows have to appear after the monitors are
// set up and before the application starts.
TEST_P(Grab, CoversTheWholeVirtualDesktopWhicheverMonitorIsPrimary)
{
    startServer("3200x1080x24");
    for (const auto& command : twoMonitorSetup(GetParam()))
        ASSERT_EQ(runProcess(command).exitCode, 0);
    ColourWindow left(QRect(100, 100, 300, 200));
    ColourWindow right(QRect(2500, 600, 400, 300));
    startApplicationOnServer();

    QTemporaryDir dir;
    const std::string reference = dir.filePath("reference.png").toStdString();
    // The reference is taken by an outside tool while the same windows are up, so both images
    // should show the same picture. PNG is lossless, which lets them be compared pixel by pixel.
    const RgbImage expected = RgbImage::captureRoot(reference);
    QPixmap grabbed;
    WindowGeometry::grabZovodev(grabbed);
    const QString grabPath = dir.filePath("grab.png");
    ASSERT_TRUE(grabbed.save(grabPath));
    const RgbImage actual = RgbImage::load(grabPath.toStdString());
    ASSERT_EQ(actual.width(), 3200);
    ASSERT_EQ(actual.height(), 1080);
    ASSERT_EQ(expected.width(), 3200);
    // Counting gives one failure instead of up to 3,456,000. The strip below the shorter right
    // monitor (x from 1920, y from 1024) belongs to no monitor and has to match as well.
    int differing = 0;
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 3200; ++x)
            differing += actual.at(x, y) != expected.at(x, y);
    EXPECT_EQ(differing, 0);
    // The patterns are really there: a red stripe on each monitor.
    EXPECT_EQ(actual.at(110, 150), (Rgb{255, 0, 0}));
    // These points lie 10 pixels inside the left edge of each window: 2500 + 10 here, 100 + 10
    // above. Without them two equally blank images would pass.
    EXPECT_EQ(actual.at(2510, 700), (Rgb{255, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(PrimaryMonitor, Grab, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "rightIsPrimary" : "leftIsPrimary");
                         });

}  // namespace
