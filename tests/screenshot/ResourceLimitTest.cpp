// The real tq_screenshot on a 4K Xvfb with little address space or few threads to spare
// (prlimit), and on displays of 8 and 16 bits per pixel: it either ends at once with one
// line that says why and exit code 1, or shows the overlay, paints the selection of a
// drag and ends on Escape; either way no client is left holding the keyboard.
#include "support/ChildProcess.h"
#include "support/EditingWindowOnScreen.h"
#include "support/ImageOnScreen.h"
#include "support/ImagePattern.h"
#include "support/ProgramUnderTest.h"
#include "support/RgbImage.h"
#include "support/SelectionOnScreen.h"
#include "support/SettingsSandbox.h"
#include "support/Wait.h"
#include "support/XConnection.h"
#include "support/XInput.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace tqtest;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char kRootColour[] = "#5078a0";
const Rgb kRootRgb{0x50, 0x78, 0xa0};
const char kNoThreadsLine[] =
    "The screenshot overlay cannot be shown: the threads it needs could not be started "
    "(too little memory, or too many processes)";
const char kNoWindowMemoryLine[] =
    "The screenshot overlay cannot be shown: too little memory for its window";
// A root pixel that no window covers: it tells the overlay's first paint.
const QPoint kProbe(20, 20);
constexpr auto kStartTimeout = 30s;

std::string str(int value)
{
    return std::to_string(value);
}

// A private X server of the given screen with a plain root, and a home of the test's own
// that an unprivileged user may use.
class LimitedStart : public ::testing::Test {
protected:
    void startServer(const std::string& screen)
    {
        XServer::Options options;
        options.screen = screen;
        options.setup = {{"xsetroot", "-solid", kRootColour}};
        options.weaveBackground = false;
        m_server = std::make_unique<XServer>(options);
        m_home.setValue("Cloud_Home_Folder_ember2", m_home.path() + "/cloud");
        m_home.setValue("storage_hidden_location", m_home.path() + "/storage");
        m_home.setValue("Location", TQ_SOURCE_DIR);
        fs::create_directories(m_home.path() + "/cloud");
    }

    // The program as user `uid` (its own limits, whoever runs the test), under prlimit's
    // `limit` when one is given.
    void start(int uid, const std::string& limit = {})
    {
        // The user's count of processes is the limit's: a grab helper of an earlier start
        // counts until the system has reaped it.
        ASSERT_TRUE(waitUntil(
            [&] {
                return runProcess({"pgrep", "-u", str(uid)}).exitCode == 1;
            },
            20s))
            << "user " << uid << " still has processes";
        const ProcessResult owned =
            runProcess({"chown", "-R", str(uid) + ":" + str(uid), m_home.path()});
        ASSERT_EQ(owned.exitCode, 0) << owned.err;
        std::vector<std::string> command = {"--reuid=" + str(uid), "--regid=" + str(uid),
                                            "--clear-groups"};
        if (!limit.empty())
            command.insert(command.end(), {"prlimit", limit, "--"});
        command.push_back(kScreenshotProgram);
        ProgramUnderTest::Options options;
        options.arguments = command;
        options.paintProbe = QRect(kProbe, QSize(1, 1));
        m_program = std::make_unique<ProgramUnderTest>("/usr/bin/setpriv", options);
    }

    // Waits for the first paint or the end; true when the overlay painted.
    bool paintedOrEnded()
    {
        const bool painted = m_program->waitForFirstPaint(kStartTimeout);
        if (!painted) {
            EXPECT_FALSE(m_program->isRunning()) << "neither painted nor ended";
        }
        return painted;
    }

    // The overlay takes a drag, paints its selection, and ends on two Escapes.
    void dragThenEscape()
    {
        const QRect rect(400, 300, 1601, 1201);
        ASSERT_TRUE(drag(rect.topLeft(), rect.bottomRight()));
        EXPECT_TRUE(waitUntil([&] { return selectionFrameShown(rect); }, 20s))
            << m_program->errors();
        ASSERT_TRUE(xdotool({"key", "Escape"}));
        ASSERT_TRUE(waitUntil([&] { return !selectionFrameShown(rect); }, 20s))
            << m_program->errors();
        ASSERT_TRUE(xdotool({"key", "Escape"}));
        EXPECT_EQ(m_program->waitForExit(20s), std::optional<int>(0)) << m_program->errors();
    }

    void TearDown() override
    {
        m_program.reset();
        // Whatever happened, the keyboard is free for the next client.
        if (m_server) {
            EXPECT_FALSE(XConnection().keyboardGrabbedElsewhere());
        }
        m_server.reset();
    }

    SettingsSandbox m_home;
    std::unique_ptr<XServer> m_server;
    std::unique_ptr<ProgramUnderTest> m_program;
};

struct Limit {
    const char* name;
    const char* argument;
    // A user of the case's own: --nproc counts every process of the user, so cases that
    // run side by side (and other tests' unprivileged children) must not share one.
    int uid;
    // Too few threads for the overlay on any machine: it must not start.
    bool refused;
};

void PrintTo(const Limit& limit, std::ostream* os)
{
    *os << limit.name;
}

const Limit kLimits[] = {
    {"address_space_400M", "--as=400000000", 64101, false},
    {"address_space_600M", "--as=600000000", 64102, false},
    {"address_space_1000M", "--as=1000000000", 64103, false},
    {"processes_3", "--nproc=3", 64104, true},
    {"processes_7", "--nproc=7", 64105, false},
    {"processes_9", "--nproc=9", 64106, false},
    {"processes_12", "--nproc=12", 64107, false},
};

class ResourceLimit : public LimitedStart, public ::testing::WithParamInterface<Limit> {};

// Button centres in the action toolbar.
const QPoint kSaveButton(224, 12);
const QPoint kCancelButton(288, 11);
// The colour of new annotations.
const Rgb kAnnotationColour{255, 0, 4};

// The editing window of a capture, driven through X: its toolbars found by their width,
// its buttons by their images.
class LimitedEditing : public LimitedStart {
protected:
    // The selection's frame as import reads the screen, in any depth: within one step of
    // 16-bit colour.
    bool frameShownOnScreen(const QRect& rect)
    {
        const RgbImage left =
            RgbImage::captureRootArea(QRect(rect.left() - 2, rect.center().y(), 1, 1));
        if (left.width() != 1)
            return false;
        const Rgb p = left.at(0, 0);
        const auto near = [](int a, int b) { return std::abs(a - b) <= 8; };
        return near(p.r, kSelectionBlue.r) && near(p.g, kSelectionBlue.g) &&
               near(p.b, kSelectionBlue.b);
    }

    void openEditingWindow(const QRect& rect)
    {
        ASSERT_TRUE(drag(rect.topLeft(), rect.bottomRight()));
        ASSERT_TRUE(waitUntil([&] { return frameShownOnScreen(rect); }, 20s))
            << m_program->errors();
        const std::optional<QPoint> button = selectionBarCaptureButton(rect.bottom() + 4, kRootRgb);
        ASSERT_TRUE(button) << "no selection bar";
        m_editing = clickUntilEditingWindowShows(*m_program, *button);
        ASSERT_TRUE(m_editing.toolbarsShown()) << "no editing window:\n" << m_program->errors();
    }

    void clickButton(const std::string& image, const QRect& bar)
    {
        const ImagePattern pattern = ImagePattern::load(TQ_SOURCE_DIR "/images/Resources/" + image);
        ASSERT_TRUE(movePointer(QPoint(1200, 700)));
        OnScreenWait wait;
        wait.timeout = 5s;
        const std::optional<QPoint> at = waitForOnScreen(pattern, bar.adjusted(-4, -4, 4, 4), wait);
        ASSERT_TRUE(at) << image << " is not on its bar";
        ASSERT_TRUE(clickAt(*at));
    }

    EditingWindowOnScreen m_editing;
};

}  // namespace

// The overlay never waits for a thread that could not start: under every limit it either
// refuses with its line and exit code 1 before any window shows, or takes the drag and
// Escape as usual.
TEST_P(ResourceLimit, DragAndEscapeWorkOrTheStartIsRefusedWithOneLine)
{
    const Limit& limit = GetParam();
    ASSERT_NO_FATAL_FAILURE(startServer("3840x2160x24"));
    ASSERT_NO_FATAL_FAILURE(start(limit.uid, limit.argument));
    if (paintedOrEnded()) {
        EXPECT_FALSE(limit.refused) << "the overlay showed without threads to paint it";
        ASSERT_NO_FATAL_FAILURE(dragThenEscape());
        return;
    }
    EXPECT_EQ(m_program->waitForExit(), std::optional<int>(1));
    // Too few threads give the program's line; an address-space limit may also leave no
    // room for the overlay's window.
    const std::string errors = m_program->errors();
    const bool threadsLine = errors.find(kNoThreadsLine) != std::string::npos;
    const bool memoryLine = errors.find(kNoWindowMemoryLine) != std::string::npos;
    EXPECT_TRUE(threadsLine || (!limit.refused && memoryLine)) << errors;
}

INSTANTIATE_TEST_SUITE_P(Limits, ResourceLimit, ::testing::ValuesIn(kLimits),
                         [](const auto& info) { return std::string(info.param.name); });

// A display whose pixels index a colour map is refused before any window shows.
TEST_F(LimitedStart, EightBitDisplayIsRefusedWithOneLine)
{
    ASSERT_NO_FATAL_FAILURE(startServer("1280x800x8"));
    ASSERT_NO_FATAL_FAILURE(start(64108));
    const std::optional<XWindow> window = m_program->waitForWindow(kStartTimeout);
    EXPECT_FALSE(window) << "a window showed on the 8-bit display";
    EXPECT_EQ(m_program->waitForExit(), std::optional<int>(1));
    EXPECT_NE(m_program->errors().find("The display's colour depth of 8 bits is not supported"),
              std::string::npos)
        << m_program->errors();
    EXPECT_FALSE(XConnection().keyboardGrabbedElsewhere());
}

// With every thread of the user's share taken once the program runs, Save encodes the
// PNG on the calling thread: the annotated capture is written and the program ends as
// after any Save.
TEST_F(LimitedEditing, SaveWithoutThreadsToSpareWritesTheAnnotatedCapture)
{
    ASSERT_NO_FATAL_FAILURE(startServer("1280x800x24"));
    // A process of the user's that is still ending (the grab helper of a start just
    // before) takes room: the start may then be refused, rightly, and is made again.
    constexpr int kStarts = 5;
    bool painted = false;
    for (int i = 0; i < kStarts && !painted; ++i) {
        ASSERT_NO_FATAL_FAILURE(start(64109, "--nproc=7"));
        painted = m_program->waitForFirstPaint(kStartTimeout);
        if (!painted) {
            EXPECT_EQ(m_program->waitForExit(), std::optional<int>(1));
            EXPECT_NE(m_program->errors().find(kNoThreadsLine), std::string::npos)
                << m_program->errors();
        }
    }
    ASSERT_TRUE(painted) << "every start was refused";
    const QRect rect(200, 150, 401, 301);
    ASSERT_NO_FATAL_FAILURE(openEditingWindow(rect));

    ASSERT_NO_FATAL_FAILURE(clickButton("tool_frame_23x24.png", m_editing.editToolbar));
    const std::optional<XWindow> editing =
        m_program->waitForWindow([](const XWindow& w) { return w.name == "Brindle Zovodev"; });
    ASSERT_TRUE(editing);
    const QPoint corner = editing->geometry.topLeft() + QPoint(20, 20);
    ASSERT_TRUE(drag(corner + QPoint(50, 50), corner + QPoint(200, 150)));

    const std::string saved = m_home.path() + "/saved.png";
    ASSERT_TRUE(clickAt(m_editing.actionToolbar.topLeft() + kSaveButton));
    ASSERT_TRUE(m_program->waitForWindow([](const XWindow& w) { return w.name == "Save File"; }));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", saved}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    EXPECT_EQ(m_program->waitForExit(30s), std::optional<int>(0)) << m_program->errors();

    ASSERT_TRUE(fs::is_regular_file(saved)) << m_program->errors();
    const RgbImage image = RgbImage::load(saved);
    ASSERT_EQ(image.width(), rect.width());
    int annotated = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            annotated += image.at(x, y) == kAnnotationColour;
    EXPECT_GT(annotated, 100) << "the frame is not in the saved image";
}

// On a display of 16 bits per pixel the capture holds the desktop as import reads it,
// within one step of 8-bit colour.
TEST_F(LimitedEditing, SixteenBitDisplayIsCapturedAsItShows)
{
    ASSERT_NO_FATAL_FAILURE(startServer("1280x800x16"));
    const QRect rect(200, 150, 401, 301);
    const RgbImage desktop = RgbImage::captureRootArea(rect);
    ASSERT_EQ(desktop.width(), rect.width());
    ASSERT_NO_FATAL_FAILURE(start(64110));
    ASSERT_TRUE(m_program->waitForFirstPaint(kStartTimeout)) << m_program->errors();
    ASSERT_NO_FATAL_FAILURE(openEditingWindow(rect));

    const fs::path folder = m_home.path() + "/storage/.Screenshots";
    ASSERT_TRUE(fs::is_directory(folder));
    const fs::path capture = fs::directory_iterator(folder)->path();
    const RgbImage captured = RgbImage::load(capture.string());
    ASSERT_EQ(captured.width(), desktop.width());
    ASSERT_EQ(captured.height(), desktop.height());
    int largest = 0;
    for (int y = 0; y < desktop.height(); ++y) {
        for (int x = 0; x < desktop.width(); ++x) {
            const Rgb a = captured.at(x, y);
            const Rgb b = desktop.at(x, y);
            largest =
                std::max({largest, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        }
    }
    EXPECT_LE(largest, 1);
    ASSERT_TRUE(clickAt(m_editing.actionToolbar.topLeft() + kCancelButton));
    EXPECT_EQ(m_program->waitForExit(20s), std::optional<int>(0)) << m_program->errors();
}
