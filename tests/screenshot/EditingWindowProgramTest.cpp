// The real tq_screenshot's editing window as a user meets it, through a private Xvfb
// (xdotool, import, xwininfo, xclip), bare and under openbox: captures of every size keep
// the window and both toolbars inside the work area with every button showing and taking
// clicks; every way out ends the program, also while start-up still waits for a hub that
// never answers; typed and pasted upload names follow the box's rules; save without a
// Pictures folder.
#include "support/BusyPort.h"
#include "support/ChildProcess.h"
#include "support/EditingWindowOnScreen.h"
#include "support/FileText.h"
#include "support/ImageOnScreen.h"
#include "support/ImagePattern.h"
#include "support/ProgramUnderTest.h"
#include "support/RgbImage.h"
#include "support/SettingsSandbox.h"
#include "support/Wait.h"
#include "support/WindowClosing.h"
#include "support/XConnection.h"
#include "support/XInput.h"
#include "support/XServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

using namespace tqtest;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char kRootColour[] = "#5078a0";
const char kInvalidNameTitle[] = "Brindle Zovodev - Invalid Filename";
const char kNoHubLine[] =
    "This program requires the hub running. Please start the hub before running.";
// The file-name box lies 7 pixels in from the action toolbar's left edge, 127 by 28.
const QPoint kFileNameBox(60, 19);
// Buttons reach up to 2 pixels past their bar (their images' clear rows).
constexpr int kAroundBar = 4;
constexpr auto kStartTimeout = 20s;
// A start-up waits this long at most for a hub that does not answer.
constexpr auto kRegistrationWait = 3s;

std::string str(int value)
{
    return std::to_string(value);
}

ImagePattern icon(const std::string& file)
{
    return ImagePattern::load(TQ_SOURCE_DIR "/images/Resources/" + file);
}

const char* const kActionButtons[] = {"upload_32x26.png", "copy_23x20.png", "save_32x26.png",
                                      "print_32x26.png", "cancel_32x26.png"};
// The edit toolbar's buttons whose images show as their files hold them (the redo
// button's is drawn over the bar's background in other pixels); the bar itself lies
// inside the work area with all of them.
const char* const kEditButtons[] = {"tool_arrow_25x25.png", "tool_text_23x31.png",
                                    "tool_frame_23x24.png", "tool_highlight_23x19.png",
                                    "tool_blur_23x20.png",  "tool_undo_17x11.png"};

std::string rectText(const QRect& r)
{
    return str(r.width()) + "x" + str(r.height()) + "+" + str(r.x()) + "+" + str(r.y());
}

// One Xvfb per test: a screen, optionally a work area on the root as a panel sets it, and
// optionally openbox (which keeps the work area of its own).
class EditingWindowProgram : public ::testing::Test {
protected:
    void startServer(const std::string& screen, const std::optional<QRect>& workArea,
                     bool windowManager)
    {
        XServer::Options options;
        options.screen = screen;
        options.setup = {{"xsetroot", "-solid", kRootColour}};
        if (workArea)
            options.setup.push_back(XServer::workAreaCommand(
                workArea->x(), workArea->y(), workArea->width(), workArea->height()));
        options.windowManager = windowManager;
        options.weaveBackground = false;
        m_server = std::make_unique<XServer>(options);
        m_screen = QRect(QPoint(0, 0), XConnection().screenSize());
        m_workArea = workArea && !windowManager ? *workArea : m_screen;
        m_cloud = m_home.path() + "/cloud";
        fs::create_directories(m_cloud);
        m_home.setValue("Cloud_Home_Folder_ember2", m_cloud);
        m_home.setValue("storage_hidden_location", m_home.path() + "/storage");
        // The style sheets and images are found beside the program, as when installed.
        m_home.setValue("Location", TQ_SOURCE_DIR);
    }

    void TearDown() override
    {
        m_program.reset();
        m_server.reset();
    }

    // Starts the program and waits for the overlay's first paint.
    void start(const std::vector<std::string>& arguments = {})
    {
        ProgramUnderTest::Options options;
        options.arguments = arguments;
        options.paintProbe = QRect(m_screen.bottomRight() - QPoint(1, 1), QSize(1, 1));
        m_program = std::make_unique<ProgramUnderTest>(kScreenshotProgram, options);
        ASSERT_TRUE(m_program->waitForFirstPaint(kStartTimeout)) << "no overlay:\n"
                                                                 << m_program->errors();
    }

    // The centre of the one place in area where the image shows, the pointer resting
    // where it hovers no button; nothing when it shows nowhere or in several places.
    std::optional<QPoint> waitForImage(const std::string& file, const QRect& area,
                                       bool settled = false)
    {
        OnScreenWait wait;
        wait.timeout = 10s;
        wait.pointerRest = m_screen.topLeft() + QPoint(2, 2);
        wait.settled = settled;
        return waitForOnScreen(icon(file), area, wait);
    }

    bool findToolbars() { return take(findEditingWindow(m_program->windows())); }

    // Keeps the editing window's parts; whether all of them show.
    bool take(const EditingWindowOnScreen& found)
    {
        m_actionToolbar = found.actionToolbar;
        m_editToolbar = found.editToolbar;
        m_editingWindow = found.window.geometry;
        return found.shown();
    }

    // Captures what is selected with the selection bar's capture button, taken once the
    // bar has dropped down (clicked again until the bar takes clicks), and waits for the
    // editing window and its toolbars.
    void capture()
    {
        const std::optional<QPoint> button =
            waitForImage("captureImage_32x26.png", m_screen, /*settled=*/true);
        ASSERT_TRUE(button) << "no selection bar:\n" << m_program->errors();
        OpenEditingWindowOptions opening;
        opening.perClick = 3s;
        opening.total = 20s;
        opening.withWindow = true;
        const bool opened = take(clickUntilEditingWindowShows(*m_program, *button, opening));
        ASSERT_TRUE(opened) << "no editing window:\n" << m_program->errors();
    }

    void selectAndCapture(const QRect& rect)
    {
        ASSERT_TRUE(drag(rect.topLeft(), rect.bottomRight()));
        ASSERT_NO_FATAL_FAILURE(capture());
    }

    void clickImage(const std::string& file, const QRect& bar)
    {
        const std::optional<QPoint> at =
            waitForImage(file, bar.adjusted(-kAroundBar, -kAroundBar, kAroundBar, kAroundBar));
        ASSERT_TRUE(at) << file << " does not show on its bar";
        ASSERT_TRUE(clickAt(*at));
    }

    void clickFileNameBox() { ASSERT_TRUE(clickAt(m_actionToolbar.topLeft() + kFileNameBox)); }

    // Puts text on the clipboard; xclip stays in the background as its owner.
    void setClipboard(const std::string& text)
    {
        const std::string file = m_dir.filePath("clip.txt").toStdString();
        std::ofstream(file, std::ios::binary) << text;
        ChildProcess owner({"xclip", "-selection", "clipboard", "-i", file});
        ASSERT_EQ(owner.waitForExit(5s), 0);
        ASSERT_TRUE(waitUntil(
            [&] {
                return runProcess({"xclip", "-selection", "clipboard", "-o"}).out == text;
            },
            5s));
    }

    std::string uploads() const
    {
        std::string all;
        for (const std::string& name : filesIn(m_cloud + "/Screenshots"))
            all += "[" + name + "]";
        return all;
    }

    std::optional<int> exitCode() { return m_program->waitForExit(15s); }

    SettingsSandbox m_home;
    QTemporaryDir m_dir;
    std::unique_ptr<XServer> m_server;
    std::unique_ptr<ProgramUnderTest> m_program;
    std::string m_cloud;
    QRect m_screen;
    QRect m_workArea;
    QRect m_actionToolbar;
    QRect m_editToolbar;
    QRect m_editingWindow;
};

// ---------------------------------------------------------------------------------------
// Captures of every size inside the work area

struct SizeCase {
    const char* name;
    std::string screen;
    std::optional<QRect> workArea;
    bool openbox;
    // The selection dragged out; empty: a click on the bare desktop selects all of it.
    QRect selection;
    // The button that ends the program: upload (a file is written) or cancel.
    bool upload;
    // It fits: the window opens at its usual place.
    bool usualPlace = false;
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class CaptureSize : public EditingWindowProgram, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(CaptureSize, WindowAndToolbarsStayInsideTheWorkAreaWithEveryButtonWorking)
{
    const SizeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startServer(c.screen, c.workArea, c.openbox));
    ASSERT_NO_FATAL_FAILURE(start());
    if (c.selection.isNull()) {
        ASSERT_TRUE(clickAt(m_workArea.center()));
        ASSERT_NO_FATAL_FAILURE(capture());
    } else {
        ASSERT_NO_FATAL_FAILURE(selectAndCapture(c.selection));
    }
    SCOPED_TRACE("window " + rectText(m_editingWindow) + ", action toolbar " +
                 rectText(m_actionToolbar) + ", edit toolbar " + rectText(m_editToolbar) +
                 ", work area " + rectText(m_workArea));
    if (c.usualPlace) {
        EXPECT_EQ(m_editingWindow.topLeft(), QPoint(100, 100));
    }
    EXPECT_TRUE(m_workArea.contains(m_editingWindow));
    EXPECT_TRUE(m_workArea.contains(m_actionToolbar));
    EXPECT_TRUE(m_workArea.contains(m_editToolbar));
    // Every button shows whole, once, on its bar inside the work area.
    for (const char* button : kActionButtons) {
        const std::optional<QPoint> at = waitForImage(
            button, m_actionToolbar.adjusted(-kAroundBar, -kAroundBar, kAroundBar, kAroundBar));
        EXPECT_TRUE(at && m_workArea.contains(*at)) << button;
    }
    for (const char* button : kEditButtons) {
        const std::optional<QPoint> at = waitForImage(
            button, m_editToolbar.adjusted(-kAroundBar, -kAroundBar, kAroundBar, kAroundBar));
        EXPECT_TRUE(at && m_workArea.contains(*at)) << button;
    }
    ASSERT_NO_FATAL_FAILURE(
        clickImage(c.upload ? "upload_32x26.png" : "cancel_32x26.png", m_actionToolbar));
    EXPECT_EQ(exitCode(), 0);
    const std::vector<std::string> written = filesIn(m_cloud + "/Screenshots");
    EXPECT_EQ(written.size(), c.upload ? 1u : 0u) << uploads();
}

const QRect kTopAndBottomPanels(0, 30, 1920, 1000);

INSTANTIATE_TEST_SUITE_P(
    Sizes, CaptureSize,
    ::testing::Values(
        // Fits at its usual place: the reference for the others.
        SizeCase{"Small", "1920x1080x24", std::nullopt, false, QRect(300, 200, 400, 300), true,
                 true},
        SizeCase{"Tall", "1920x1080x24", std::nullopt, false, QRect(300, 40, 501, 1001), true},
        SizeCase{"TallInPanels", "1920x1080x24", kTopAndBottomPanels, false,
                 QRect(300, 40, 501, 1001), false},
        SizeCase{"TallOpenbox", "1920x1080x24", std::nullopt, true, QRect(300, 40, 501, 1001),
                 false},
        SizeCase{"WholeScreen", "1920x1080x24", std::nullopt, false, QRect(), true},
        SizeCase{"WholeScreenInPanels", "1920x1080x24", kTopAndBottomPanels, false, QRect(), false},
        SizeCase{"WholeScreenOpenbox", "1920x1080x24", std::nullopt, true, QRect(), true},
        SizeCase{"Wide", "1920x1080x24", std::nullopt, false, QRect(30, 300, 1851, 301), false},
        SizeCase{"WideInPanels", "1920x1080x24", kTopAndBottomPanels, false,
                 QRect(30, 300, 1851, 301), true},
        SizeCase{"WideOpenbox", "1920x1080x24", std::nullopt, true, QRect(30, 300, 1851, 301),
                 true}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The ways out while start-up waits for a hub that accepts and never answers

class HubWait : public EditingWindowProgram {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startServer("1280x800x24", {}, false)); }

    void startWithSilentHub() { ASSERT_NO_FATAL_FAILURE(start({"-p", str(m_silentHub.port())})); }

    bool stillWaiting() const { return m_program->output().find(kNoHubLine) == std::string::npos; }

    BusyPort m_silentHub;
};

TEST_F(HubWait, SelectionBarCancelEndsTheProgramAtOnce)
{
    constexpr int kStarts = 3;
    int duringWait = 0;
    for (int i = 0; i < kStarts && duringWait == 0; ++i) {
        SCOPED_TRACE("start " + str(i + 1));
        ASSERT_NO_FATAL_FAILURE(startWithSilentHub());
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(drag(QPoint(200, 150), QPoint(500, 350)));
        const std::optional<QPoint> cancel = waitForImage("cancel_32x26.png", m_screen);
        ASSERT_TRUE(cancel) << "no selection bar";
        ASSERT_TRUE(clickAt(*cancel));
        const bool inTime =
            stillWaiting() && std::chrono::steady_clock::now() - started < kRegistrationWait;
        duringWait += inTime;
        // Whenever it was clicked, the program ends at once, not only once the wait is over.
        EXPECT_EQ(m_program->waitForExit(inTime ? 10s : 15s), 0);
        m_program.reset();
    }
    EXPECT_GT(duringWait, 0) << "no start let the click come before the wait's end";
}

TEST_F(HubWait, UploadWritesOnceAndEndsTheProgram)
{
    constexpr int kStarts = 3;
    int duringWait = 0;
    for (int i = 0; i < kStarts && duringWait == 0; ++i) {
        SCOPED_TRACE("start " + str(i + 1));
        fs::remove_all(m_cloud + "/Screenshots");
        ASSERT_NO_FATAL_FAILURE(startWithSilentHub());
        ASSERT_NO_FATAL_FAILURE(selectAndCapture(QRect(200, 150, 301, 201)));
        // Clicked again and again as an impatient user does: one file, and the end.
        const std::optional<QPoint> upload = waitForImage(
            "upload_32x26.png",
            m_actionToolbar.adjusted(-kAroundBar, -kAroundBar, kAroundBar, kAroundBar));
        ASSERT_TRUE(upload);
        ASSERT_TRUE(clickAt(*upload));
        duringWait += stillWaiting();
        for (int click = 0; click < 3 && m_program->isRunning(); ++click)
            clickAt(*upload);
        EXPECT_EQ(exitCode(), 0);
        EXPECT_EQ(filesIn(m_cloud + "/Screenshots").size(), 1u) << uploads();
        m_program.reset();
    }
    // The editing window needs a moment to open: on a slow machine the wait may be over
    // first, and the runs above have then checked only the ordinary upload.
    if (duringWait == 0)
        std::cerr << "note: no upload came before the end of the hub wait\n";
}

// ---------------------------------------------------------------------------------------
// The upload name, typed and pasted

class UploadName : public EditingWindowProgram {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startServer("1280x800x24", {}, false)); }

    void openEditingWindow()
    {
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(selectAndCapture(QRect(200, 150, 301, 201)));
    }

    // Steps on the box: "key:<chord>" through xdotool key, "type:<text>" typed.
    void onTheBox(const std::vector<std::string>& steps)
    {
        for (const std::string& step : steps) {
            const std::string what = step.substr(step.find(':') + 1);
            if (step.rfind("key:", 0) == 0) {
                // Blanks part the keys pressed one after the other.
                std::vector<std::string> args{"key"};
                std::istringstream keys(what);
                for (std::string key; keys >> key;)
                    args.push_back(key);
                ASSERT_TRUE(xdotool(args)) << step;
            } else {
                ASSERT_TRUE(xdotool({"type", "--delay", "30", what})) << step;
            }
        }
    }

    void upload() { ASSERT_NO_FATAL_FAILURE(clickImage("upload_32x26.png", m_actionToolbar)); }

    // Waits for the program's window of that title; nothing when none shows.
    std::optional<XWindow> windowNamed(const std::string& title)
    {
        return m_program->waitForWindow([&](const XWindow& w) { return w.name == title; }, 10s);
    }
};

struct NameCase {
    const char* name;
    // Put on the clipboard first; empty: the clipboard is left alone.
    std::string clipboard;
    std::vector<std::string> steps;
    // The uploaded file's name, as a regular expression.
    std::string uploaded;
};

TEST_F(UploadName, TypedAndPastedNamesFollowTheBoxsRules)
{
    const NameCase cases[] = {
        // The pasted text as a whole over the selected suggestion: the blank goes, the
        // brackets stay.
        {"pasted over the selected suggestion",
         "[draft] notes",
         {"key:ctrl+a", "key:ctrl+v"},
         R"(\[draft\]notes\.png)"},
        // Into the suggestion, after "[Choose": the pasted name replaces it whole.
        {"pasted inside the suggestion",
         "final-report",
         {"key:Home", "key:Right Right Right Right Right Right Right", "key:ctrl+v"},
         R"(final-report\.png)"},
        // Nothing of it is left: the suggestion names the upload.
        {"pasted forbidden characters only", "::", {"key:ctrl+v"}, R"(scrn-[0-9a-f]+\.png)"},
        // Cleaned before it becomes the fallback of an emptied box.
        {"pasted with a colon, then cleared",
         "a:b",
         {"key:ctrl+v", "key:ctrl+a", "key:BackSpace"},
         R"(ab\.png)"},
        {"pasted with a blank, then cleared",
         "my report",
         {"key:ctrl+v", "key:ctrl+a", "key:BackSpace"},
         R"(myreport\.png)"},
        // A leading dot would hide the upload: it is refused as the forbidden characters.
        {"typed with a leading dot", "", {"type:.hidden"}, R"(hidden\.png)"},
        {"typed as a way up", "", {"type:../escape"}, R"(escape\.png)"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_cloud + "/Screenshots");
        if (!c.clipboard.empty()) {
            ASSERT_NO_FATAL_FAILURE(setClipboard(c.clipboard));
        }
        ASSERT_NO_FATAL_FAILURE(openEditingWindow());
        ASSERT_NO_FATAL_FAILURE(clickFileNameBox());
        ASSERT_NO_FATAL_FAILURE(onTheBox(c.steps));
        ASSERT_NO_FATAL_FAILURE(upload());
        EXPECT_EQ(exitCode(), 0);
        const std::vector<std::string> written = filesIn(m_cloud + "/Screenshots");
        ASSERT_EQ(written.size(), 1u) << uploads();
        EXPECT_TRUE(std::regex_match(written[0], std::regex(c.uploaded))) << written[0];
        m_program.reset();
    }
}

TEST_F(UploadName, ANameTheFolderCannotCarryIsRefusedAndTheWindowStaysForAnother)
{
    ASSERT_NO_FATAL_FAILURE(openEditingWindow());
    const QRect editingWindow = m_editingWindow;
    ASSERT_NO_FATAL_FAILURE(clickFileNameBox());
    // The box keeps a backslash; other systems the folder syncs to cannot.
    ASSERT_NO_FATAL_FAILURE(onTheBox({"type:a\\b"}));
    ASSERT_NO_FATAL_FAILURE(upload());
    const std::optional<XWindow> message = windowNamed(kInvalidNameTitle);
    ASSERT_TRUE(message) << "no message";
    EXPECT_TRUE(m_program->isRunning());
    EXPECT_TRUE(filesIn(m_cloud + "/Screenshots").empty()) << uploads();
    const WindowClosing closing = closeWithKey(*m_program, *message, "Return", 10s);
    ASSERT_NE(closing, WindowClosing::InputFailed) << "no Return for the message";
    ASSERT_EQ(closing, WindowClosing::Gone) << "the message stays";
    // The capture is still open where it was, for another name.
    ASSERT_TRUE(waitUntil([&] { return findToolbars(); }, 10s));
    EXPECT_EQ(m_editingWindow, editingWindow);
    ASSERT_NO_FATAL_FAILURE(clickFileNameBox());
    ASSERT_NO_FATAL_FAILURE(onTheBox({"key:ctrl+a", "key:BackSpace", "type:ab"}));
    ASSERT_NO_FATAL_FAILURE(upload());
    EXPECT_EQ(exitCode(), 0);
    EXPECT_EQ(filesIn(m_cloud + "/Screenshots"), std::vector<std::string>{"ab.png"});
}

// ---------------------------------------------------------------------------------------
// Save

TEST_F(UploadName, SaveWithoutAPicturesFolderSavesTheTypedNameInTheHomeFolder)
{
    ASSERT_FALSE(fs::exists(m_home.path() + "/Pictures"));
    ASSERT_NO_FATAL_FAILURE(openEditingWindow());
    const std::vector<std::string> before = filesIn(m_home.path());
    ASSERT_NO_FATAL_FAILURE(clickImage("save_32x26.png", m_actionToolbar));
    const std::optional<XWindow> dialog = windowNamed("Save File");
    ASSERT_TRUE(dialog) << "no save dialog";
    // Accepted at once, the dialog proposes no name: nothing is saved.
    ASSERT_TRUE(keyTo(*dialog, "Return"));
    ASSERT_TRUE(windowNamed("Save File"));
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "shot"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    EXPECT_EQ(exitCode(), 0);
    std::vector<std::string> added;
    for (const std::string& name : filesIn(m_home.path()))
        if (std::find(before.begin(), before.end(), name) == before.end())
            added.push_back(name);
    EXPECT_EQ(added, std::vector<std::string>{"shot.png"});
    EXPECT_FALSE(fs::exists(m_home.path() + "/Pictures.png"));
}

}  // namespace
