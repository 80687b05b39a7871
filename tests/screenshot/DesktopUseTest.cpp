// The real tq_screenshot used as a user uses it: xdotool pointer and key events through
// a private Xvfb, bare and under openbox; what the screen shows read back with import and
// the root window's pixels, the clipboard with xclip, files by ImageMagick.
#include "support/BusyPort.h"
#include "support/ChildProcess.h"
#include "support/ColourWindow.h"
#include "support/EditingWindowOnScreen.h"
#include "support/ImageCompare.h"
#include "support/ImageOnScreen.h"
#include "support/ImagePattern.h"
#include "support/OverlayCheck.h"
#include "support/ProgramUnderTest.h"
#include "support/RgbImage.h"
#include "support/SelectionOnScreen.h"
#include "support/SettingsSandbox.h"
#include "support/Wait.h"
#include "support/WindowClosing.h"
#include "support/XConnection.h"
#include "support/XInput.h"
#include "support/XServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace tqtest;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char kScreen[] = "1280x800x24";
const char kRootColour[] = "#5078a0";
const Rgb kRootRgb{0x50, 0x78, 0xa0};
const char kNoHubLine[] =
    "This program requires the hub running. Please start the hub before running.";
// A root pixel that no window of the tests covers: it tells the overlay's first paint.
const QPoint kProbe(1270, 790);
// Where the pointer rests while the bars are searched: no button is hovered.
const QPoint kPointerAway(1200, 700);
constexpr auto kStartTimeout = 20s;
// Button centres in the action toolbar: the file-name box (7, 5, 127, 28), then upload,
// copy, save, print and cancel, 32 pixels apart.
const QPoint kFileNameBox(60, 19);
const QPoint kUploadButton(160, 12);
const QPoint kCopyButton(192, 16);
const QPoint kCancelButton(288, 11);

std::string str(int value)
{
    return std::to_string(value);
}

// The images the bars show, from the widgets' resources.
ImagePattern icon(const std::string& file)
{
    return ImagePattern::load(TQ_SOURCE_DIR "/images/Resources/" + file);
}

struct Desktop {
    const char* name;
    bool windowManager;
};

void PrintTo(const Desktop& d, std::ostream* os)
{
    *os << d.name;
}

const Desktop kDesktops[] = {{"bare", false}, {"openbox", true}};

// One Xvfb per test, bare or with openbox as the test's parameter says.
class DesktopFixture : public ::testing::Test {
protected:
    virtual const Desktop& desktop() const = 0;

    void SetUp() override
    {
        XServer::Options options;
        options.screen = kScreen;
        options.setup = {{"xsetroot", "-solid", kRootColour}};
        options.windowManager = desktop().windowManager;
        options.weaveBackground = false;
        m_server = std::make_unique<XServer>(options);
        ASSERT_NO_FATAL_FAILURE(startFocusedTerminal());
        m_cloud = m_home.path() + "/cloud";
        fs::create_directories(m_cloud);
        m_home.setValue("Cloud_Home_Folder_ember2", m_cloud);
        m_home.setValue("storage_hidden_location", m_home.path() + "/storage");
        // The style sheets and images are found beside the program, as when installed.
        m_home.setValue("Location", TQ_SOURCE_DIR);
    }

    // The terminal the user starts the tool from holds the keyboard focus.
    void startFocusedTerminal()
    {
        m_terminal = std::make_unique<ChildProcess>(
            std::vector<std::string>{"xterm", "-geometry", "60x10+700+450", "-e", "sleep", "600"});
        std::string id;
        ASSERT_TRUE(waitUntil(
            [&] {
                const ProcessResult found = runProcess(
                    {"xdotool", "search", "--onlyvisible", "--pid", str(m_terminal->pid())});
                id = found.out.substr(0, found.out.find('\n'));
                return found.exitCode == 0 && !id.empty();
            },
            10s));
        m_terminalId = id;
        ASSERT_NO_FATAL_FAILURE(focusTerminal());
        ASSERT_TRUE(xdotool({"mousemove", "800", "500"}));
    }

    // Gives the terminal the input focus as the desktop does: the window manager
    // activates it, without one the focus is set on it.
    void focusTerminal()
    {
        if (desktop().windowManager)
            ASSERT_TRUE(xdotool({"windowactivate", "--sync", m_terminalId}));
        else
            ASSERT_TRUE(xdotool({"windowfocus", "--sync", m_terminalId}));
    }

    void TearDown() override
    {
        m_program.reset();
        m_terminal.reset();
        m_windows.clear();
        m_server.reset();
    }

    std::string scratch(const std::string& name) const
    {
        return m_dir.filePath(QString::fromStdString(name)).toStdString();
    }

    // Starts the program and waits for its first paint: the probe pixel turns into the
    // overlay's grey of what it showed before.
    void start(const Environment& environment = {}, const std::vector<std::string>& arguments = {})
    {
        const std::optional<Rgb> before = rootPixel(kProbe);
        ASSERT_TRUE(before);
        ProgramUnderTest::Options options;
        options.environment = environment;
        options.arguments = arguments;
        options.paintProbe = QRect(kProbe, QSize(1, 1));
        m_program = std::make_unique<ProgramUnderTest>(kScreenshotProgram, options);
        ASSERT_TRUE(m_program->waitForFirstPaint(kStartTimeout)) << "no overlay:\n"
                                                                 << m_program->errors();
        EXPECT_EQ(rootPixel(kProbe), overlayGrey(*before));
    }

    RgbImage screen() { return RgbImage::captureRoot(scratch("root.png")); }

    // Drags out rect and waits for the selection.
    void select(const QRect& rect)
    {
        ASSERT_TRUE(drag(rect.topLeft(), rect.bottomRight()));
        ASSERT_TRUE(waitUntil([&] { return selectionFrameShown(rect); }, 10s))
            << m_program->errors();
    }

    // Captures the selection whose frame ends at frameBottom and waits for the editing
    // window's two toolbars.
    void capture(int frameBottom)
    {
        const std::optional<QPoint> button = selectionBarCaptureButton(frameBottom, kRootRgb);
        ASSERT_TRUE(button) << "no selection bar";
        ASSERT_NO_FATAL_FAILURE(openEditingWindow(*button));
    }

    // Clicks the selection bar's capture button (retrying while the bar still drops
    // down) and waits for the editing window's two toolbars.
    void openEditingWindow(const QPoint& button)
    {
        m_editing = clickUntilEditingWindowShows(*m_program, button);
        ASSERT_TRUE(m_editing.toolbarsShown()) << "no editing window:\n" << m_program->errors();
    }

    bool findToolbars()
    {
        m_editing = findEditingWindow(m_program->windows());
        return m_editing.toolbarsShown();
    }

    void clickToolbar(const QPoint& offset)
    {
        ASSERT_TRUE(clickAt(m_editing.actionToolbar.topLeft() + offset));
    }

    void typeText(const std::string& text)
    {
        ASSERT_TRUE(xdotool({"type", "--delay", "30", text}));
    }

    std::optional<int> exitCode() { return m_program->waitForExit(15s); }

    std::string screenshotsFolder() const { return m_cloud + "/Screenshots"; }

    // The capture file the selection wrote (the only one in the hidden folder).
    std::string captureFile() const
    {
        const fs::path folder = m_home.path() + "/storage/.Screenshots";
        if (!fs::is_directory(folder))
            return {};
        for (const auto& entry : fs::directory_iterator(folder))
            return entry.path().string();
        return {};
    }

    SettingsSandbox m_home;
    QTemporaryDir m_dir;
    std::unique_ptr<XServer> m_server;
    std::unique_ptr<ChildProcess> m_terminal;
    std::string m_terminalId;
    std::vector<std::unique_ptr<ColourWindow>> m_windows;
    std::unique_ptr<ProgramUnderTest> m_program;
    std::string m_cloud;
    // The editing window's parts as last found.
    EditingWindowOnScreen m_editing;
};

class DesktopUse : public DesktopFixture, public ::testing::WithParamInterface<Desktop> {
protected:
    const Desktop& desktop() const override { return GetParam(); }
};

// ---------------------------------------------------------------------------------------
// The keyboard from the first paint on

TEST_P(DesktopUse, EscapeSoonAfterTheFirstPaintEndsTheProgramEveryTime)
{
    // Right after the paint, and at the moments a window manager may still be settling.
    const std::pair<std::chrono::milliseconds, int> delays[] = {
        {50ms, 20}, {300ms, 3}, {800ms, 3}, {1600ms, 3}};
    for (const auto& [delay, starts] : delays) {
        int ended = 0;
        for (int i = 0; i < starts; ++i) {
            ASSERT_NO_FATAL_FAILURE(start());
            std::this_thread::sleep_for(delay);
            ASSERT_TRUE(xdotool({"key", "Escape"}));
            ended += exitCode() == std::optional<int>(0);
            m_program.reset();
        }
        EXPECT_EQ(ended, starts) << "Escape " << delay.count() << " ms after the first paint";
    }
}

TEST_P(DesktopUse, OverlayHoldsTheKeyboardWhereverTheFocusGoesUntilItHides)
{
    constexpr int kStarts = 3;
    for (int i = 0; i < kStarts; ++i) {
        SCOPED_TRACE("start " + str(i + 1));
        ASSERT_NO_FATAL_FAILURE(start());
        // From the first paint on nobody else can grab the keyboard.
        EXPECT_TRUE(XConnection().keyboardGrabbedElsewhere());
        // Another client moves the focus to the terminal, as a window manager does while
        // it settles: the keys still reach the overlay.
        ASSERT_NO_FATAL_FAILURE(focusTerminal());
        ASSERT_TRUE(xdotool({"key", "Escape"}));
        EXPECT_EQ(exitCode(), 0) << "Escape went to the terminal";
        m_program.reset();
    }

    // Once the overlay has hidden for the editing window, the keyboard is free again.
    const QRect rect(200, 150, 301, 201);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(select(rect));
    ASSERT_NO_FATAL_FAILURE(capture(rect.bottom() + 4));
    EXPECT_FALSE(XConnection().keyboardGrabbedElsewhere());
    clickToolbar(kCancelButton);
    EXPECT_EQ(exitCode(), 0);
}

TEST_P(DesktopUse, DragRightAfterTheFirstPaintSelectsEveryTime)
{
    constexpr int kStarts = 20;
    const QRect rect(200, 150, 301, 201);
    int selected = 0;
    for (int i = 0; i < kStarts; ++i) {
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(drag(rect.topLeft(), rect.bottomRight()));
        selected += waitUntil([&] { return selectionFrameShown(rect); }, 5s);
        // Escape clears the selection, the next one ends the program.
        ASSERT_TRUE(xdotool({"key", "Escape"}));
        ASSERT_TRUE(waitUntil([&] { return !selectionFrameShown(rect); }, 5s));
        ASSERT_TRUE(xdotool({"key", "Escape"}));
        EXPECT_EQ(exitCode(), 0);
        m_program.reset();
    }
    EXPECT_EQ(selected, kStarts);
}

// When nothing answers on the hub's port, start-up waits a few seconds for the
// registration once the overlay shows; the overlay answers the user meanwhile. The wait
// ends with the "requires the hub" line on the console: the selection of a drag made
// right after the first paint is on screen before that line.
TEST_P(DesktopUse, DragWhileTheHubRegistrationIsAwaitedShowsItsSelectionAtOnce)
{
    m_home.setValue("system_log_enable", "1");
    const BusyPort silentHub;
    const QRect rect(200, 150, 301, 201);
    ASSERT_NO_FATAL_FAILURE(start({}, {"-p", str(silentHub.port())}));
    ASSERT_TRUE(drag(rect.topLeft(), rect.bottomRight()));
    ASSERT_TRUE(waitUntil([&] { return selectionFrameShown(rect); }, 10s)) << m_program->errors();
    EXPECT_EQ(m_program->output().find(kNoHubLine), std::string::npos)
        << "the selection came only after the registration wait:\n"
        << m_program->output();
    ASSERT_TRUE(
        waitUntil([&] { return m_program->output().find(kNoHubLine) != std::string::npos; }, 20s));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(waitUntil([&] { return !selectionFrameShown(rect); }, 5s));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_EQ(exitCode(), 0);
}

// ---------------------------------------------------------------------------------------
// The upload file name

TEST_P(DesktopUse, TypedFileNameNamesTheUploadAndATakenNameCanBeChanged)
{
    const QRect rect(200, 150, 301, 201);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(select(rect));
    ASSERT_NO_FATAL_FAILURE(capture(rect.bottom() + 4));
    clickToolbar(kFileNameBox);
    typeText("report-1");
    clickToolbar(kUploadButton);
    EXPECT_EQ(exitCode(), 0);
    EXPECT_TRUE(fs::is_regular_file(screenshotsFolder() + "/report-1.png")) << m_program->errors();

    // Again, with that name taken: the message, then another name.
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(select(rect));
    ASSERT_NO_FATAL_FAILURE(capture(rect.bottom() + 4));
    const std::size_t windowsBefore = m_program->windows().size();
    clickToolbar(kFileNameBox);
    typeText("report-1");
    clickToolbar(kUploadButton);
    ASSERT_TRUE(waitUntil([&] { return m_program->windows().size() > windowsBefore; }, 10s))
        << "no message";
    ASSERT_TRUE(m_program->isRunning());
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(waitUntil([&] { return m_program->windows().size() == windowsBefore; }, 10s))
        << "the message stays";
    clickToolbar(kFileNameBox);
    ASSERT_TRUE(xdotool({"key", "ctrl+a", "BackSpace"}));
    typeText("report-2");
    clickToolbar(kUploadButton);
    EXPECT_EQ(exitCode(), 0);
    EXPECT_TRUE(fs::is_regular_file(screenshotsFolder() + "/report-2.png")) << m_program->errors();
}

TEST_P(DesktopUse, NamePastedIntoTheSuggestionIsKeptWhole)
{
    const std::string text = scratch("name.txt");
    std::ofstream(text) << "myreport";
    // xclip stays in the background as the clipboard's owner: no pipe may wait for it.
    ChildProcess owner({"xclip", "-selection", "clipboard", "-i", text});
    ASSERT_EQ(owner.waitForExit(5s), 0);
    const QRect rect(200, 150, 301, 201);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(select(rect));
    ASSERT_NO_FATAL_FAILURE(capture(rect.bottom() + 4));
    clickToolbar(kFileNameBox);
    ASSERT_TRUE(xdotool({"key", "ctrl+v"}));
    clickToolbar(kUploadButton);
    EXPECT_EQ(exitCode(), 0);
    EXPECT_TRUE(fs::is_regular_file(screenshotsFolder() + "/myreport.png")) << "uploaded: " << [&] {
        std::string names;
        for (const auto& entry : fs::directory_iterator(screenshotsFolder()))
            names += entry.path().filename().string() + " ";
        return names;
    }();
}

// ---------------------------------------------------------------------------------------
// Device pixels at any display scale

// Pixels of image that differ from the reference's crop at rect (or -1 for another size).
long differingPixels(const RgbImage& reference, const QRect& rect, const RgbImage& image)
{
    if (image.width() != rect.width() || image.height() != rect.height())
        return -1;
    long differ = 0;
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x)
            differ += image.at(x, y) != reference.at(rect.x() + x, rect.y() + y);
    return differ;
}

struct ScaleCase {
    const char* name;
    const char* xftDpi;
    Environment environment;
};

void PrintTo(const ScaleCase& c, std::ostream* os)
{
    *os << c.name;
}

const ScaleCase kScales[] = {
    {"XftDpi96", "96", {}},
    {"XftDpi144", "144", {}},
    {"XftDpi192", "192", {}},
    {"QtScaleFactor1_5", "96", {{"QT_SCALE_FACTOR", "1.5"}}},
    {"QtScaleFactor2", "96", {{"QT_SCALE_FACTOR", "2"}}},
};

class DisplayScale : public DesktopFixture,
                     public ::testing::WithParamInterface<std::tuple<Desktop, ScaleCase>> {
protected:
    const Desktop& desktop() const override { return std::get<0>(GetParam()); }
};

TEST_P(DisplayScale, OverlayAndCaptureAreOneToOne)
{
    const ScaleCase& c = std::get<1>(GetParam());
    const QRect hovered(100, 80, 320, 200);
    m_windows.push_back(std::make_unique<ColourWindow>(hovered));
    const QPoint pointer(150, 150);
    const QRect selected(250, 150, 301, 201);
    const std::string resources = scratch("resources");
    std::ofstream(resources) << "Xft.dpi: " << c.xftDpi << "\n";
    ASSERT_EQ(runProcess({"xrdb", "-merge", resources}).exitCode, 0);
    ASSERT_TRUE(xdotool({"mousemove", "800", "500"}));
    const RgbImage reference = screen();
    ASSERT_FALSE(reference.isEmpty());

    ASSERT_NO_FATAL_FAILURE(start(c.environment));
    ASSERT_TRUE(xdotool({"mousemove", str(pointer.x()), str(pointer.y())}));
    OverlayCheck check;
    const bool matched = waitUntil(
        [&] {
            check = checkOverlay(reference, screen(), hovered, pointer);
            return check.mismatches == 0;
        },
        15s, 200ms);
    EXPECT_TRUE(matched) << check.mismatches << " pixels differ, first " << check.first;

    ASSERT_NO_FATAL_FAILURE(select(selected));
    ASSERT_NO_FATAL_FAILURE(capture(selected.bottom() + 4));
    EXPECT_EQ(differingPixels(reference, selected, RgbImage::load(captureFile())), 0);
    clickToolbar(kCancelButton);
    EXPECT_EQ(exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, DisplayScale,
                         ::testing::Combine(::testing::ValuesIn(kDesktops),
                                            ::testing::ValuesIn(kScales)),
                         [](const ::testing::TestParamInfo<std::tuple<Desktop, ScaleCase>>& info) {
                             return std::string(std::get<1>(info.param).name) + "_" +
                                    std::get<0>(info.param).name;
                         });

// ---------------------------------------------------------------------------------------
// The selection on the overlay

TEST_P(DesktopUse, QuickDragLeavesNoRubberBandBehindTheMovedSelection)
{
    m_windows.push_back(std::make_unique<ColourWindow>(QRect(100, 80, 320, 200)));
    ASSERT_TRUE(xdotool({"mousemove", "800", "500"}));
    const RgbImage reference = screen();
    ASSERT_NO_FATAL_FAILURE(start());
    const QRect first(120, 100, 181, 151);
    ASSERT_NO_FATAL_FAILURE(select(first));
    // Dragged away at once, before the overlay's refresh ticks.
    const QPoint offset(600, 300);
    ASSERT_TRUE(drag(first.center(), first.center() + offset));
    const QRect moved = first.translated(offset);
    ASSERT_TRUE(waitUntil([&] { return selectionFrameShown(moved); }, 10s));
    // Within a few refresh ticks the old place shows only the overlay grey.
    long ghost = -1;
    const QRect old = first.adjusted(-4, -4, 4, 4);
    EXPECT_TRUE(waitUntil(
        [&] {
            const RgbImage shot = screen();
            ghost = 0;
            for (int y = old.top(); y <= old.bottom(); ++y)
                for (int x = old.left(); x <= old.right(); ++x)
                    ghost += shot.at(x, y) != overlayGrey(reference.at(x, y));
            return ghost == 0;
        },
        10s))
        << ghost << " pixels of the old place are not the overlay grey";
    ASSERT_TRUE(xdotool({"key", "Escape", "Escape"}));
    EXPECT_EQ(exitCode(), 0);
}

TEST_P(DesktopUse, SelectionMovedPastTheEdgeStaysOnTheDesktop)
{
    m_windows.push_back(std::make_unique<ColourWindow>(QRect(900, 100, 380, 250)));
    ASSERT_TRUE(xdotool({"mousemove", "800", "500"}));
    const RgbImage reference = screen();
    ASSERT_NO_FATAL_FAILURE(start());
    const QRect first(200, 150, 301, 201);
    ASSERT_NO_FATAL_FAILURE(select(first));
    // Far past the right edge: the pointer stops at the edge, the drag asks for more.
    ASSERT_TRUE(drag(first.center(), QPoint(1279, first.center().y())));
    const QRect kept(1280 - first.width(), first.y(), first.width(), first.height());
    ASSERT_TRUE(waitUntil([&] { return selectionFrameShown(kept); }, 10s))
        << "the selection is not at the edge";
    ASSERT_NO_FATAL_FAILURE(capture(kept.bottom() + 4));
    EXPECT_EQ(differingPixels(reference, kept, RgbImage::load(captureFile())), 0);
    clickToolbar(kCancelButton);
    EXPECT_EQ(exitCode(), 0);
}

// A click on a window that reaches past the desktop's right edge selects the part of it
// that shows. Without a window manager the window stays where it was put.
class BareDesktopUse : public DesktopFixture {
protected:
    const Desktop& desktop() const override { return kDesktops[0]; }
};

TEST_F(BareDesktopUse, ClickedWindowPastTheEdgeIsSelectedAsFarAsItShows)
{
    m_windows.push_back(std::make_unique<ColourWindow>(QRect(1000, 100, 400, 250)));
    ASSERT_TRUE(xdotool({"mousemove", "800", "500"}));
    const RgbImage reference = screen();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(xdotool({"mousemove", "1100", "200", "click", "1"}));
    const QRect shown(1000, 100, 280, 250);
    ASSERT_TRUE(waitUntil([&] { return selectionFrameShown(shown); }, 10s))
        << "the window is not selected";
    ASSERT_NO_FATAL_FAILURE(capture(shown.bottom() + 4));
    EXPECT_EQ(differingPixels(reference, shown, RgbImage::load(captureFile())), 0);
    clickToolbar(kCancelButton);
    EXPECT_EQ(exitCode(), 0);
}

// A border grabbed in a corner's zone along a side band moves both edges of that corner,
// and the first step keeps the pointer's distance from the press: a grab 11 pixels along
// the right band from the bottom-right corner puts the bottom edge 11 pixels below the
// pointer, so a drag to the screen's last row asks for a selection past the desktop.
struct EdgeResize {
    const char* name;
    QPoint grab;  // on the selection's border band
    QPoint to;  // the screen's edge
    QRect kept;  // the selection cut to the desktop
};

void PrintTo(const EdgeResize& r, std::ostream* os)
{
    *os << r.name;
}

// The selection (200, 150) to (500, 350) has its 4-pixel border band around it.
const EdgeResize kEdgeResizes[] = {
    {"bottomRightToTheLastRow", QPoint(502, 339), QPoint(650, 799),
     QRect(QPoint(200, 150), QPoint(648, 799))},
    {"topLeftToTheFirstRow", QPoint(198, 161), QPoint(100, 0),
     QRect(QPoint(102, 0), QPoint(500, 350))},
};

class EdgeResizeUse : public DesktopFixture,
                      public ::testing::WithParamInterface<std::tuple<Desktop, EdgeResize>> {
protected:
    const Desktop& desktop() const override { return std::get<0>(GetParam()); }
};

// True once the selection's blue frame runs along each side of rect that lies on the
// screen.
bool frameAround(const QRect& rect)
{
    const QRect screen(0, 0, 1280, 800);
    const QPoint sides[] = {{rect.left() - 2, rect.center().y()},
                            {rect.right() + 2, rect.center().y()},
                            {rect.center().x(), rect.top() - 2},
                            {rect.center().x(), rect.bottom() + 2}};
    for (const QPoint& p : sides) {
        if (screen.contains(p) && rootPixel(p) != std::optional<Rgb>(kSelectionBlue))
            return false;
    }
    return true;
}

TEST_P(EdgeResizeUse, BorderDraggedToTheScreensEdgeKeepsTheSelectionOnTheDesktop)
{
    const EdgeResize& resize = std::get<1>(GetParam());
    m_windows.push_back(std::make_unique<ColourWindow>(QRect(60, 40, 620, 740)));
    ASSERT_TRUE(xdotool({"mousemove", "800", "500"}));
    const RgbImage reference = screen();
    ASSERT_NO_FATAL_FAILURE(start());
    const QRect first(QPoint(200, 150), QPoint(500, 350));
    ASSERT_NO_FATAL_FAILURE(select(first));
    // Over the band first, so that the border knows the edge; then one step to the edge.
    ASSERT_TRUE(xdotool({"mousemove", str(resize.grab.x()), str(resize.grab.y())}));
    ASSERT_TRUE(xdotool({"mousemove", str(resize.grab.x()), str(resize.grab.y() + 1)}));
    ASSERT_TRUE(xdotool({"mousemove", str(resize.grab.x()), str(resize.grab.y()), "mousedown", "1",
                         "mousemove", str(resize.to.x()), str(resize.to.y()), "mouseup", "1"}));
    ASSERT_TRUE(waitUntil([&] { return frameAround(resize.kept); }, 10s))
        << "the selection is not where the border was dragged";
    ASSERT_TRUE(movePointer(kPointerAway));
    // The bar drops down in steps: its button is taken once two looks agree.
    OnScreenWait settled;
    settled.settled = true;
    const std::optional<QPoint> button =
        waitForOnScreen(icon("captureImage_32x26.png"), QRect(0, 0, 1280, 800), settled);
    ASSERT_TRUE(button) << "no selection bar";
    ASSERT_NO_FATAL_FAILURE(openEditingWindow(*button));
    EXPECT_EQ(differingPixels(reference, resize.kept, RgbImage::load(captureFile())), 0);
    clickToolbar(kCancelButton);
    EXPECT_EQ(exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Edges, EdgeResizeUse,
                         ::testing::Combine(::testing::ValuesIn(kDesktops),
                                            ::testing::ValuesIn(kEdgeResizes)),
                         [](const ::testing::TestParamInfo<std::tuple<Desktop, EdgeResize>>& info) {
                             return std::string(std::get<1>(info.param).name) + "_" +
                                    std::get<0>(info.param).name;
                         });

// ---------------------------------------------------------------------------------------
// The editing window's toolbars

bool clipboardHasImage()
{
    const ProcessResult targets =
        runProcess({"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"});
    return targets.exitCode == 0 && targets.out.find("image/png") != std::string::npos;
}

// Pixels that differ between two images of the same size (-1 for another size).
long differingPixels(const RgbImage& a, const RgbImage& b)
{
    if (a.isEmpty() || a.width() != b.width() || a.height() != b.height())
        return -1;
    return differingPixels(a, QRect(0, 0, a.width(), a.height()), b);
}

// The tools of the edit toolbar in the order the user tries them: the blur first, since
// it changes the image itself and leaves no annotation that a later press could hit;
// each annotation is undone before the next tool draws, and the text box comes last.
struct Tool {
    const char* name;
    const char* image;
    bool undone;
};
const Tool kTools[] = {{"blur", "tool_blur_23x20.png", false},
                       {"arrow", "tool_arrow_25x25.png", true},
                       {"frame", "tool_frame_23x24.png", true},
                       {"highlight", "tool_highlight_23x19.png", true},
                       {"text", "tool_text_23x31.png", false}};

// The blur works on the capture only where a 20-pixel square fits.
constexpr int kBlurMinimumWidth = 20;
// A drag that draws reaches at least this far to the right, beyond a narrower capture.
constexpr int kDrawnWidth = 30;
// The colour of new annotations and of the colour button's fill.
const Rgb kSelectedColour{255, 0, 4};
const Rgb kColourButtonBorder{209, 209, 209};

// The colour button: a square of the selected colour in a 3-pixel light grey border,
// 25 by 25 pixels, with rounded corners; its middle row and column are compared.
ImagePattern colourButtonImage()
{
    constexpr int kSide = 25;
    constexpr int kBorder = 3;
    std::vector<std::optional<Rgb>> pixels(kSide * kSide);
    for (int i = 0; i < kSide; ++i) {
        const Rgb rgb = i < kBorder || i >= kSide - kBorder ? kColourButtonBorder : kSelectedColour;
        pixels[kSide / 2 * kSide + i] = rgb;
        pixels[i * kSide + kSide / 2] = rgb;
    }
    return ImagePattern(kSide, std::move(pixels));
}

class NarrowCapture : public DesktopFixture,
                      public ::testing::WithParamInterface<std::tuple<Desktop, int>> {
protected:
    const Desktop& desktop() const override { return std::get<0>(GetParam()); }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DesktopFixture::SetUp());
        m_home.setValue("screenshot_selectedcolor", "255,0,4");
    }

    // Finds the button's image on its bar, with the pointer away from every button (a
    // hovered button shows another image), and clicks the place where it shows. Buttons
    // reach up to 2 pixels past the bar's top (their images' clear rows), so the search
    // looks a little around the bar.
    void clickButton(const ImagePattern& image, const QRect& bar, const std::string& what)
    {
        constexpr int kAround = 4;
        ASSERT_GT(image.comparedPixels(), 0) << what;
        ASSERT_TRUE(movePointer(kPointerAway));
        OnScreenWait wait;
        wait.timeout = 5s;
        const std::optional<QPoint> at =
            waitForOnScreen(image, bar.adjusted(-kAround, -kAround, kAround, kAround), wait);
        ASSERT_TRUE(at) << what << ": its image is not on its bar";
        ASSERT_TRUE(clickAt(*at));
    }

    // Waits for a window of the program that `match` picks, gives it the keyboard as the
    // user does by clicking it, sends the key and waits for the window to go.
    void closeWindow(const std::function<bool(const XWindow&)>& match, const std::string& what,
                     const std::string& key = "Escape")
    {
        const std::optional<XWindow> window = m_program->waitForWindow(match, 10s);
        ASSERT_TRUE(window) << "no " << what << " appears";
        const WindowClosing closing = closeWithKey(*m_program, *window, key, 10s);
        ASSERT_NE(closing, WindowClosing::InputFailed) << "no " << key << " for " << what;
        ASSERT_EQ(closing, WindowClosing::Gone) << what << " stays";
    }

    void closeWindowNamed(const std::string& name)
    {
        closeWindow([&](const XWindow& w) { return w.name == name; }, "\"" + name + "\"");
    }

    // The capture as the editing window shows it: its view, 20 pixels in from the
    // window's top-left corner, as large as the capture.
    QRect shownCapture(const QSize& size) const
    {
        return QRect(m_editing.window.geometry.topLeft() + QPoint(20, 20), size);
    }

    std::optional<QRect> editingWindowGeometry()
    {
        for (const XWindow& w : m_program->windows())
            if (w.id == m_editing.window.id)
                return w.geometry;
        return std::nullopt;
    }

    // Selects a tool and drags on the capture: the capture's pixels change, and the
    // window stays where it is (a drag without a tool would move it).
    void drawWith(const Tool& tool, const QRect& shown)
    {
        ASSERT_NO_FATAL_FAILURE(clickButton(icon(tool.image), m_editing.editToolbar, tool.name));
        const bool blur = std::string(tool.name) == "blur";
        if (blur) {
            // The first use warns once that a blur cannot be undone.
            ASSERT_NO_FATAL_FAILURE(closeWindow(
                [&](const XWindow& w) {
                    return w.name == kEditingWindowTitle && w.id != m_editing.window.id;
                },
                "blur warning", "Return"));
            if (shown.width() < kBlurMinimumWidth)
                return;
        }
        ASSERT_TRUE(movePointer(kPointerAway));
        const RgbImage before = RgbImage::captureRootArea(shown);
        const QPoint from = shown.topLeft() + QPoint(0, 4);
        const QPoint to = blur ? shown.topLeft() + QPoint(shown.width() - kBlurMinimumWidth, 4)
                               : shown.topLeft() + QPoint(std::max(shown.width(), kDrawnWidth) - 1,
                                                          shown.height() - 5);
        ASSERT_TRUE(drag(from, to));
        EXPECT_TRUE(waitUntil(
            [&] { return differingPixels(before, RgbImage::captureRootArea(shown)) > 0; }, 5s))
            << tool.name << " drew nothing";
        EXPECT_EQ(editingWindowGeometry(), std::optional<QRect>(m_editing.window.geometry))
            << "the drag moved the window: no tool was on";
        if (!tool.undone)
            return;
        ASSERT_NO_FATAL_FAILURE(
            clickButton(icon("tool_undo_17x11.png"), m_editing.editToolbar, "undo"));
        ASSERT_TRUE(movePointer(kPointerAway));
        EXPECT_TRUE(waitUntil(
            [&] { return differingPixels(before, RgbImage::captureRootArea(shown)) == 0; }, 5s))
            << tool.name << " was not undone";
    }
};

TEST_P(NarrowCapture, BothToolbarsShowWholeAndTakeClicks)
{
    const int width = std::get<1>(GetParam());
    const QRect screenRect(0, 0, 1280, 800);
    const QRect rect(400, 300, width, 41);
    // Stripes 8 pixels wide from 4 pixels left of the capture: the blur's first square
    // at the capture's left edge has stripe edges to smooth.
    m_windows.push_back(
        std::make_unique<ColourWindow>(QRect(rect.x() - 4, rect.y() - 10, 64, rect.height() + 20)));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(select(rect));
    ASSERT_NO_FATAL_FAILURE(capture(rect.bottom() + 4));
    EXPECT_TRUE(screenRect.contains(m_editing.actionToolbar))
        << m_editing.actionToolbar.x() << "," << m_editing.actionToolbar.y();
    EXPECT_TRUE(screenRect.contains(m_editing.editToolbar));
    EXPECT_FALSE(m_editing.actionToolbar.intersects(m_editing.editToolbar))
        << "action toolbar at " << m_editing.actionToolbar.x() << ", edit toolbar ends at "
        << m_editing.editToolbar.right();
    ASSERT_NE(m_editing.window.id, 0u);

    // The edit toolbar: every tool draws on the capture, the colour button opens the
    // colour dialog.
    const QRect shown = shownCapture(rect.size());
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        ASSERT_NO_FATAL_FAILURE(drawWith(tool, shown));
    }
    ASSERT_NO_FATAL_FAILURE(clickButton(colourButtonImage(), m_editing.editToolbar, "colour"));
    ASSERT_NO_FATAL_FAILURE(closeWindowNamed("Select Color"));

    // The action toolbar: save and print open their dialogs and the toolbars come back;
    // the typed name names the upload; copy fills the clipboard; upload ends the program.
    ASSERT_NO_FATAL_FAILURE(clickButton(icon("save_32x26.png"), m_editing.actionToolbar, "save"));
    ASSERT_NO_FATAL_FAILURE(closeWindowNamed("Save File"));
    ASSERT_TRUE(waitUntil([&] { return findToolbars(); }, 10s)) << "the toolbars stay away";
    ASSERT_NO_FATAL_FAILURE(clickButton(icon("print_32x26.png"), m_editing.actionToolbar, "print"));
    ASSERT_NO_FATAL_FAILURE(closeWindowNamed("Print Preview"));
    ASSERT_TRUE(waitUntil([&] { return findToolbars(); }, 10s)) << "the toolbars stay away";
    // The file-name box has no image of its own: it lies 7 pixels in from the bar's left
    // edge, 127 by 28 pixels, and shows the suggestion until the user types.
    ASSERT_TRUE(clickAt(m_editing.actionToolbar.topLeft() + kFileNameBox));
    const std::string name = "narrow-" + str(width);
    typeText(name);
    ASSERT_NO_FATAL_FAILURE(clickButton(icon("copy_23x20.png"), m_editing.actionToolbar, "copy"));
    EXPECT_TRUE(waitUntil(clipboardHasImage, 10s));
    ASSERT_NO_FATAL_FAILURE(
        clickButton(icon("upload_32x26.png"), m_editing.actionToolbar, "upload"));
    EXPECT_EQ(exitCode(), 0);
    EXPECT_TRUE(fs::is_regular_file(screenshotsFolder() + "/" + name + ".png"))
        << m_program->errors();

    // Cancel, in a start of its own.
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(select(rect));
    ASSERT_NO_FATAL_FAILURE(capture(rect.bottom() + 4));
    ASSERT_NO_FATAL_FAILURE(
        clickButton(icon("cancel_32x26.png"), m_editing.actionToolbar, "cancel"));
    EXPECT_EQ(exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Widths, NarrowCapture,
                         ::testing::Combine(::testing::ValuesIn(kDesktops),
                                            ::testing::Values(1, 40, 61, 120, 258, 300)),
                         [](const ::testing::TestParamInfo<std::tuple<Desktop, int>>& info) {
                             return "width" + str(std::get<1>(info.param)) + "_" +
                                    std::get<0>(info.param).name;
                         });

// ---------------------------------------------------------------------------------------
// The clipboard after the program has ended

TEST_P(DesktopUse, CopiedImageStillPastesAfterTheProgramEnds)
{
    m_windows.push_back(std::make_unique<ColourWindow>(QRect(100, 80, 320, 200)));
    const std::pair<const char*, QPoint> endings[] = {{"cancel", kCancelButton},
                                                      {"upload", kUploadButton}};
    const QRect rect(200, 150, 301, 201);
    for (const auto& [name, button] : endings) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(select(rect));
        ASSERT_NO_FATAL_FAILURE(capture(rect.bottom() + 4));
        clickToolbar(kCopyButton);
        ASSERT_TRUE(waitUntil(clipboardHasImage, 10s));
        clickToolbar(button);
        EXPECT_EQ(exitCode(), 0);
        std::string png;
        EXPECT_TRUE(waitUntil(
            [&] {
                const ProcessResult pasted =
                    runProcess({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"});
                png = pasted.out;
                return pasted.exitCode == 0 && !png.empty();
            },
            10s))
            << "nothing to paste";
        const std::string pasted = scratch("pasted.png");
        std::ofstream(pasted, std::ios::binary) << png;
        const RgbImage image = RgbImage::load(pasted);
        const RgbImage captured = RgbImage::load(captureFile());
        ASSERT_FALSE(captured.isEmpty());
        EXPECT_EQ(
            differingPixels(captured, QRect(0, 0, captured.width(), captured.height()), image), 0);
        fs::remove(captureFile());
    }
}

// The window owning the CLIPBOARD selection, as a hexadecimal id.
std::string clipboardOwner()
{
    std::ostringstream id;
    id << "0x" << std::hex << XConnection().selectionOwner("CLIPBOARD");
    return id.str();
}

TEST_P(DesktopUse, ClipboardManagerKeepsTheCopiedImageAfterTheProgramEnds)
{
    // The manager prints its window's id once it has taken the CLIPBOARD_MANAGER selection.
    ChildProcess manager({TQ_BINARY_DIR "/tests/screenshot/tq_clipboard_manager"});
    std::string managerId;
    ASSERT_TRUE(waitUntil(
        [&] {
            std::istringstream in(manager.output());
            return static_cast<bool>(std::getline(in, managerId)) && !managerId.empty() &&
                   !in.eof();
        },
        10s));
    m_windows.push_back(std::make_unique<ColourWindow>(QRect(100, 80, 320, 200)));
    const QRect rect(200, 150, 301, 201);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(select(rect));
    ASSERT_NO_FATAL_FAILURE(capture(rect.bottom() + 4));
    clickToolbar(kCopyButton);
    ASSERT_TRUE(waitUntil(clipboardHasImage, 10s));
    clickToolbar(kCancelButton);
    EXPECT_EQ(exitCode(), 0);
    // The manager took the image over; no other owner was started.
    EXPECT_EQ(clipboardOwner(), managerId);
    const ProcessResult pasted =
        runProcess({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"});
    ASSERT_EQ(pasted.exitCode, 0);
    const std::string file = scratch("pasted.png");
    std::ofstream(file, std::ios::binary) << pasted.out;
    const RgbImage captured = RgbImage::load(captureFile());
    ASSERT_FALSE(captured.isEmpty());
    EXPECT_EQ(differingPixels(captured, QRect(0, 0, captured.width(), captured.height()),
                              RgbImage::load(file)),
              0);
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopUse, ::testing::ValuesIn(kDesktops),
                         [](const ::testing::TestParamInfo<Desktop>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
