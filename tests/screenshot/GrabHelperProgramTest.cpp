// The launcher and its grab helper with the real tq_screenshot on an Xvfb of its own: the
// overlay is made of the helper's grab (the program says so in its log) and shows what
// ImageMagick's import saw before the start; the program proper started without the
// helper, with a variable that names no socket, or with crafted hand-overs (a fake sender
// writing over a socket pair, one cutting its unsealed file short), a variable naming a
// standard stream (which keeps working), and a server without MIT-SHM, all grab by
// themselves and show the same; a launcher without its program proper says so and fails.
#include "support/ChildProcess.h"
#include "support/ColourWindow.h"
#include "support/FakeGrabSender.h"
#include "support/OverlayCheck.h"
#include "support/ProgramUnderTest.h"
#include "support/RgbImage.h"
#include "support/SettingsSandbox.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "support/XInput.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace tqtest;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char kScreen[] = "640x480x24";
const char kVariable[] = "TQ_ROOT_GRAB_SOCKET";
const char kFromHelper[] = "Desktop grab: from the grab helper";
const char kMadeHere[] = "Desktop grab: made by the program";
const QRect kWindow(100, 80, 320, 200);
const QPoint kPointer(150, 150);

// Processes whose parent is pid and that have ended but were not reaped.
int zombieChildren(pid_t pid)
{
    int zombies = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (comm) state ppid ...: comm may hold blanks, so read after its last ")".
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        zombies += parent == pid && state == 'Z';
    }
    return zombies;
}

class GrabHelper : public ::testing::Test {
protected:
    void startServer(const std::vector<std::string>& serverArguments = {})
    {
        XServer::Options options;
        options.screen = kScreen;
        options.serverArguments = serverArguments;
        m_server = std::make_unique<XServer>(options);
        m_window = std::make_unique<ColourWindow>(kWindow);
        ASSERT_TRUE(xdotool({"mousemove", "5", "5"}));
        m_reference = RgbImage::captureRoot(m_dir.file("before.png"));
        ASSERT_FALSE(m_reference.isEmpty());
        // Debug lines go to the console, where the test reads them.
        m_home.setValue("system_log_enable", "1");
    }

    void TearDown() override
    {
        m_program.reset();
        m_window.reset();
        m_server.reset();
    }

    // Starts program with the variable set as given (nothing: unset) and waits until the
    // overlay shows the desktop as it was: grey, the hovered window in its colours.
    void startAndCheckOverlay(const std::string& program,
                              const std::optional<std::string>& variable)
    {
        ProgramUnderTest::Options options;
        options.environment = m_home.environment();
        // The variable is set or removed in the program's environment only.
        options.environment.push_back({kVariable, variable.value_or("")});
        if (!variable)
            options.environment.pop_back();
        m_program = std::make_unique<ProgramUnderTest>(program, options);
        ASSERT_FALSE(m_program->waitUntilShown(20s).empty()) << m_program->errors();
        ASSERT_TRUE(
            xdotool({"mousemove", std::to_string(kPointer.x()), std::to_string(kPointer.y())}));
        OverlayCheck check;
        const bool matched = waitUntil(
            [&] {
                check = checkOverlay(m_reference, RgbImage::captureRoot(m_dir.file("shot.png")),
                                     kWindow, kPointer);
                return check.mismatches == 0;
            },
            15s, 200ms);
        EXPECT_TRUE(matched) << check.mismatches << " pixels differ, first " << check.first;
    }

    // The program's log line that says where its grab came from; empty when none came.
    std::string grabLine()
    {
        std::string line;
        waitUntil(
            [&] {
                std::istringstream output(m_program->output());
                while (std::getline(output, line)) {
                    if (line.find("Desktop grab: ") != std::string::npos)
                        return true;
                }
                line.clear();
                return false;
            },
            10s);
        return line;
    }

    TempDir m_dir;
    SettingsSandbox m_home;
    std::unique_ptr<XServer> m_server;
    std::unique_ptr<ColourWindow> m_window;
    RgbImage m_reference;
    std::unique_ptr<ProgramUnderTest> m_program;
};

TEST_F(GrabHelper, LauncherOverlayIsMadeOfTheHelpersGrabAndLeavesNoZombie)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_NO_FATAL_FAILURE(startAndCheckOverlay(kScreenshotProgram, std::nullopt));
    const std::string line = grabLine();
    EXPECT_NE(line.find(kFromHelper), std::string::npos) << m_program->output();
    EXPECT_EQ(zombieChildren(m_program->pid()), 0);
    // The process kept its name through the exec.
    std::ifstream comm("/proc/" + std::to_string(m_program->pid()) + "/comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_EQ(name, "tq_screenshot");
    ASSERT_TRUE(m_program->pressKey("Escape"));
    EXPECT_EQ(m_program->waitForExit(10s), 0);
}

TEST_F(GrabHelper, ServerWithoutSharedMemoryStillShowsTheDesktop)
{
    ASSERT_NO_FATAL_FAILURE(startServer({"-extension", "MIT-SHM"}));
    ASSERT_NO_FATAL_FAILURE(startAndCheckOverlay(kScreenshotProgram, std::nullopt));
    const std::string line = grabLine();
    EXPECT_NE(line.find(kMadeHere), std::string::npos) << m_program->output();
    EXPECT_NE(line.find("could not grab"), std::string::npos) << line;
}

// How the program proper, started directly, learns of a helper that is not there or not
// sound.
struct FallbackCase {
    const char* name;
    enum class Variable { Unset, Text, Pipe, Sender } variable;
    const char* text;  // Variable::Text
    // Changes a sound grab of the whole root (Variable::Sender); null: nothing is sent.
    void (*craft)(FakeGrabSender::Message&);
    const char* reason;  // a part of the log line; empty: no reason is given
};

void PrintTo(const FallbackCase& c, std::ostream* os)
{
    *os << c.name;
}

const FallbackCase kFallbacks[] = {
    {"started_directly", FallbackCase::Variable::Unset, nullptr, nullptr, ""},
    {"garbage_text", FallbackCase::Variable::Text, "grab", nullptr, "names no descriptor"},
    {"closed_descriptor", FallbackCase::Variable::Text, "987", nullptr, "is not open"},
    {"not_a_socket", FallbackCase::Variable::Pipe, nullptr, nullptr, "is not a socket"},
    // A stale or foreign value naming a standard stream: the stream goes on working.
    {"standard_input", FallbackCase::Variable::Text, "0", nullptr, "standard stream"},
    {"standard_output", FallbackCase::Variable::Text, "1", nullptr, "standard stream"},
    {"standard_error", FallbackCase::Variable::Text, "2", nullptr, "standard stream"},
    {"unsealed_file_cut_after_sending", FallbackCase::Variable::Sender, nullptr,
     [](auto& m) {
         m.sealed = false;
         m.truncateAfterSending = 0;
     },
     "not sealed"},
    {"short_message", FallbackCase::Variable::Sender, nullptr, [](auto& m) { m.length = 12; },
     "not a grab header"},
    {"wrong_magic", FallbackCase::Variable::Sender, nullptr, [](auto& m) { m.magic = 1; }, "magic"},
    {"no_descriptor", FallbackCase::Variable::Sender, nullptr, [](auto& m) { m.files = 0; },
     "0 descriptors"},
    {"file_too_small", FallbackCase::Variable::Sender, nullptr,
     [](auto& m) { m.fileBytes = 640 * 4 * 100; }, "fewer than"},
    {"other_area", FallbackCase::Variable::Sender, nullptr,
     [](auto& m) { m = FakeGrabSender::grabOf(320, 240); }, "not the desktop 640x480+0+0"},
};

class GrabHelperFallback : public GrabHelper, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(GrabHelperFallback, ProgramGrabsItselfAndShowsTheDesktop)
{
    const FallbackCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startServer());
    FakeGrabSender sender(SOCK_SEQPACKET);
    int pipeEnds[2] = {-1, -1};
    std::optional<std::string> variable;
    switch (c.variable) {
    case FallbackCase::Variable::Unset: break;
    case FallbackCase::Variable::Text: variable = c.text; break;
    case FallbackCase::Variable::Pipe:
        ASSERT_EQ(::pipe(pipeEnds), 0);
        variable = std::to_string(pipeEnds[0]);
        break;
    case FallbackCase::Variable::Sender: {
        FakeGrabSender::Message message = FakeGrabSender::grabOf(640, 480);
        c.craft(message);
        ASSERT_TRUE(sender.send(message));
        variable = sender.programEndText();
        break;
    }
    }
    startAndCheckOverlay(kScreenshotProgramProper, variable);
    for (const int end : pipeEnds) {
        if (end >= 0)
            ::close(end);
    }
    const std::string line = grabLine();
    if (std::string(c.name) == "other_area") {
        // The helper's grab came, but not of this desktop: the desktop grabs itself.
        EXPECT_NE(line.find(kFromHelper), std::string::npos) << m_program->output();
    } else {
        EXPECT_NE(line.find(kMadeHere), std::string::npos) << m_program->output();
    }
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    if (!*c.reason) {
        EXPECT_EQ(line.find(std::string(kMadeHere) + " ("), std::string::npos) << line;
    }
    // Both standard streams still reach the test after the hand-over was refused: the grab
    // line above came on standard output, the window message's registration comes on
    // standard error (Qt's own output, written after the socket was looked at).
    EXPECT_TRUE(waitUntil(
        [&] {
            return m_program->errors().find("register custom window message") != std::string::npos;
        },
        10s))
        << m_program->errors();
    ASSERT_TRUE(m_program->pressKey("Escape"));
    EXPECT_EQ(m_program->waitForExit(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(Helpers, GrabHelperFallback, ::testing::ValuesIn(kFallbacks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Launcher, WithoutItsProgramProperSaysSoAndFails)
{
    TempDir dir;
    const std::string copy = dir.file("tq_screenshot");
    fs::copy_file(kScreenshotProgram, copy);
    fs::permissions(copy, fs::perms::owner_all);
    const ProcessResult result = runProcess({copy});
    EXPECT_EQ(result.exitCode, 127);
    EXPECT_NE(result.err.find("cannot start " + dir.file("libexec/tq_screenshot")),
              std::string::npos)
        << result.err;
}

}  // namespace
