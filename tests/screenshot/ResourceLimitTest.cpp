// The real tq_screenshot on a 4K Xvfb with little address space or few threads to spare
// (prlimit), and on displays of 8 and 16 bits per pixel: it either ends at once with one
// line that says why and exit code 1, or shows the overlay, paints the selection of a
// drag and ends on Escape; either way no client is left holding the keyboard.
#include "support/ChildProcess.h"
#include "support/ProgramUnderTest.h"
#include "support/RgbImage.h"
#include "support/SettingsSandbox.h"
#include "support/Wait.h"
#include "support/XConnection.h"
#include "support/XInput.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace tqtest;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char kProgram[] = TQ_BINARY_DIR "/src/screenshot/tq_screenshot";
const char kRootColour[] = "#5078a0";
const char kNoThreadsLine[] =
    "The screenshot overlay cannot be shown: the threads it needs could not be started "
    "(too little memory, or too many processes)";
// A root pixel that no window covers: it tells the overlay's first paint.
const QPoint kProbe(20, 20);
const Rgb kSelectionBlue{69, 213, 248};
constexpr auto kStartTimeout = 30s;

std::string str(int value)
{
    return std::to_string(value);
}

// One pixel of the root window, read straight from the X server.
std::optional<Rgb> rootPixel(const QPoint& at)
{
    const std::vector<std::uint32_t> pixels = XConnection().rootPixels(QRect(at, QSize(1, 1)));
    if (pixels.empty())
        return std::nullopt;
    const std::uint32_t p = pixels.front();
    return Rgb{static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
               static_cast<std::uint8_t>(p)};
}

// True once the selection's 4-pixel blue frame runs along the left and top edges of rect.
bool frameShown(const QRect& rect)
{
    const std::optional<Rgb> left = rootPixel(QPoint(rect.left() - 2, rect.center().y()));
    const std::optional<Rgb> top = rootPixel(QPoint(rect.center().x(), rect.top() - 2));
    return left && top && *left == kSelectionBlue && *top == kSelectionBlue;
}

bool drag(const QPoint& from, const QPoint& to)
{
    return xdotool({"mousemove", str(from.x()), str(from.y()), "mousedown", "1", "mousemove",
                    str((from.x() + to.x()) / 2), str((from.y() + to.y()) / 2), "mousemove",
                    str(to.x()), str(to.y()), "mouseup", "1"});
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
        const ProcessResult owned =
            runProcess({"chown", "-R", str(uid) + ":" + str(uid), m_home.path()});
        ASSERT_EQ(owned.exitCode, 0) << owned.err;
        std::vector<std::string> command = {"--reuid=" + str(uid), "--regid=" + str(uid),
                                            "--clear-groups"};
        if (!limit.empty())
            command.insert(command.end(), {"prlimit", limit, "--"});
        command.push_back(kProgram);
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
        EXPECT_TRUE(waitUntil([&] { return frameShown(rect); }, 20s)) << m_program->errors();
        ASSERT_TRUE(xdotool({"key", "Escape"}));
        ASSERT_TRUE(waitUntil([&] { return !frameShown(rect); }, 20s)) << m_program->errors();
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
    // A start refused for an address-space limit may also end in Qt's own refusal to load
    // its X plugin; a thread limit always gives the program's line.
    const std::string errors = m_program->errors();
    if (limit.refused || errors.find("Qt platform plugin") == std::string::npos) {
        EXPECT_NE(errors.find(kNoThreadsLine), std::string::npos) << errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, ResourceLimit, ::testing::ValuesIn(kLimits),
                         [](const auto& info) { return std::string(info.param.name); });

// A display whose pixels index a colour map is refused before any window shows; one of
// 16 bits per pixel shows the overlay as 24 bits do.
TEST_F(LimitedStart, EightBitDisplayIsRefusedWithOneLineAndSixteenBitsWork)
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
    m_program.reset();
    m_server.reset();

    ASSERT_NO_FATAL_FAILURE(startServer("1280x800x16"));
    ASSERT_NO_FATAL_FAILURE(start(64108));
    ASSERT_TRUE(m_program->waitForFirstPaint(kStartTimeout)) << m_program->errors();
    const QRect rect(200, 150, 401, 301);
    ASSERT_TRUE(drag(rect.topLeft(), rect.bottomRight()));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_EQ(m_program->waitForExit(20s), std::optional<int>(0)) << m_program->errors();
}
