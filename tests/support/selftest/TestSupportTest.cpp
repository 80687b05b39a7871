// The test-support library checked against the tools it stands in for: xrandr and
// xprop read the X server's layout, the shell gives exit codes and streams, tq_regtool
// reads the sandbox's settings, ImageMagick's own images are compared.
#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/ImageCompare.h"
#include "support/ImagePattern.h"
#include "support/ProgramUnderTest.h"
#include "support/SettingsSandbox.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "support/XConnection.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <csignal>
#include <cstdlib>

namespace tqtest {
namespace {

using namespace std::chrono_literals;

// TQ_BINARY_DIR must be a string literal, since it is joined to the path at compile time. Both
// programs have to be built before the tests that run them.
const char kColourWindow[] = TQ_BINARY_DIR "/tests/screenshot/tq_colour_window";
const char kRegtool[] = TQ_BINARY_DIR "/src/platform/tq_regtool";

// Gives an unset variable a text of its own, so comparing before and after also tells unset from
// empty.
std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "<unset>";
}

TEST(ChildProcessTest, ReportsExitCodeStreamsAndInput)
{
    ProcessOptions options;
    options.input = "fed in";
    // cat ends only at end of file, so reaching exit 3 shows that the input was delivered and then
    // closed.
    const ProcessResult result = runProcess({"sh", "-c", "cat; printf err >&2; exit 3"}, options);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 3);
    // status is the raw wait status for the sys/wait.h macros, while exitCode is the decoded
    // number.
    EXPECT_TRUE(WIFEXITED(result.status));
    EXPECT_EQ(result.out, "fed in");
    EXPECT_EQ(result.err, "err");
}

TEST(ChildProcessTest, EnvironmentAndWorkingFolderReachTheChild)
{
    TempDir dir;
    ProcessOptions options;
    options.environment = {{"TQ_PROBE", "x y"}};
    options.workDir = dir.path();
    // The space in the value shows that it reaches the child whole, as one variable.
    const ProcessResult result =
        runProcess({"sh", "-c", "printf '%s %s' \"$TQ_PROBE\" \"$(pwd)\""}, options);
    EXPECT_EQ(result.out, "x y " + dir.path());
}

TEST(ChildProcessTest, ASignalEndIsNoExitCode)
{
    ChildProcess child({"sleep", "30"});
    ASSERT_TRUE(child.started());
    // The child is still asleep after 50 ms, so the wait gives no value at all, and the child
    // lives on for the kill below.
    EXPECT_FALSE(child.waitForExit(50ms).has_value());
    ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
    // -1 cannot be mistaken for a real exit code, as those run from 0 to 255. The wait status
    // still says that a signal was the cause.
    EXPECT_EQ(child.waitForExit(5s), -1);
    EXPECT_TRUE(WIFSIGNALED(child.waitStatus()));
}

TEST(ChildProcessTest, AMissingProgramDoesNotStart)
{
    const ProcessResult result = runProcess({"/nonexistent/tq-no-such-program"});
    // started is what tells this case from an end by signal, since exitCode is -1 in both.
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.exitCode, -1);
}

TEST(SettingsSandboxTest, ValuesInEitherHiveAreReadByTheRegistryTool)
{
    const std::string homeBefore = environmentValue("HOME");
    {
        // The inner block ends the sandbox before the last check, which needs HOME to be back at
        // its earlier value.
        SettingsSandbox sandbox;
        EXPECT_EQ(environmentValue("HOME"), sandbox.path());
        EXPECT_EQ(environmentValue("XDG_CONFIG_HOME"), sandbox.configHome());
        EXPECT_EQ(environmentValue("TQ_MACHINE_REGISTRY"), sandbox.machineStore());
        // Without a hive argument the value lands in the user's hive, where the HKCU read below
        // finds it.
        sandbox.setValue("system_log_enable", "1");
        // The bytes C3 A9 are one accented letter in UTF-8, so this also checks that text beyond
        // ASCII survives storing and printing.
        sandbox.setValue("machine_probe", "m\xC3\xA9", SettingsSandbox::Hive::LocalMachine);
        // The tool is a separate process, so a value it prints must really have left this one.
        const ProcessResult user =
            runProcess({kRegtool, "get", "HKCU\\Software\\Brindle\\Zovodev", "system_log_enable"});
        EXPECT_EQ(user.exitCode, 0) << user.err;
        EXPECT_NE(user.out.find('1'), std::string::npos) << user.out;
        const ProcessResult machine =
            runProcess({kRegtool, "get", "HKLM\\Software\\Brindle\\Zovodev", "machine_probe"});
        EXPECT_EQ(machine.exitCode, 0) << machine.err;
        EXPECT_NE(machine.out.find("m\xC3\xA9"), std::string::npos) << machine.out;
    }
    EXPECT_EQ(environmentValue("HOME"), homeBefore);
}

TEST(XServerTest, TwoMonitorsAsXrandrListsThem)
{
    const std::string displayBefore = environmentValue("DISPLAY");
    {
        // The server lives only in this block, so that DISPLAY can be compared after it has gone.
        XServer::Options options;
        options.monitors = XServer::Monitors::TwoSecondPrimary;
        XServer server(options);
        EXPECT_EQ(environmentValue("DISPLAY"), server.display());
        const ProcessResult monitors = runProcess({"xrandr", "--listmonitors"});
        EXPECT_NE(monitors.out.find("Monitors: 2"), std::string::npos) << monitors.out;
        // The star shows B as primary, and +1920+0 puts it directly to the right of A.
        EXPECT_NE(monitors.out.find("*B 1280/339x1024/271+1920+0"), std::string::npos)
            << monitors.out;
        // The width is both monitors side by side, 1920 + 1280 = 3200; the height is that of the
        // taller one, 1080.
        EXPECT_NE(runProcess({"xdpyinfo"}).out.find("3200x1080 pixels"), std::string::npos);
    }
    EXPECT_EQ(environmentValue("DISPLAY"), displayBefore);
}

TEST(XServerTest, WindowManagerIsAnnouncedOnTheRoot)
{
    XServer::Options options;
    options.screen = "800x600x24";
    options.windowManager = true;
    XServer server(options);
    // This only says that the object holds a manager; the xprop call below asks the X server
    // itself.
    EXPECT_TRUE(server.hasWindowManager());
    const ProcessResult check = runProcess({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
    EXPECT_NE(check.out.find("window id #"), std::string::npos) << check.out;
}

TEST(XServerTest, SelectionOwnerIsWhoeverXclipLeftServingIt)
{
    XServer server("320x240x24");
    // Opened after the server because it connects through DISPLAY; declared later, it is also
    // closed first.
    XConnection connection;
    EXPECT_EQ(connection.selectionOwner("CLIPBOARD"), 0u);
    TempDir dir;
    const std::string text = dir.path() + "/text";
    writeFile(text, "owned");
    // xclip leaves a child of its own in the background as the owner.
    ChildProcess owner({"xclip", "-selection", "clipboard", "-i", text});
    // This is the exit of the xclip started here, not of the background child that goes on serving
    // the text.
    ASSERT_EQ(owner.waitForExit(5s), 0);
    // Polled rather than read once, so the test does not depend on when the selection is taken
    // relative to that exit.
    EXPECT_TRUE(waitUntil([&] { return connection.selectionOwner("CLIPBOARD") != 0; }, 5s));
    EXPECT_EQ(runProcess({"xclip", "-selection", "clipboard", "-o"}).out, "owned");
    // The selections are separate: owning CLIPBOARD leaves PRIMARY without an owner.
    EXPECT_EQ(connection.selectionOwner("PRIMARY"), 0u);
}

TEST(ProgramUnderTestTest, FirstPaintWindowsAndExit)
{
    XServer server("320x240x24");
    ProgramUnderTest::Options options;
    // The arguments are x, y, width, height and title, as the checks of geometry and name below
    // bear out.
    options.arguments = {"20", "30", "120", "60", "probe window"};
    // The probe covers 40 to 47 both ways, well inside a window spanning x 20 to 139 and y 30 to
    // 89.
    options.paintProbe = QRect(40, 40, 8, 8);
    ProgramUnderTest program(kColourWindow, options);
    ASSERT_TRUE(program.waitForFirstPaint());
    const std::optional<XWindow> window = program.waitForWindow();
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->geometry, QRect(20, 30, 120, 60));
    EXPECT_EQ(window->name, "probe window");
    // No window manager runs here, so nothing moves the window and xwininfo can be held to exactly
    // 20.
    const ProcessResult info = runProcess({"xwininfo", "-id", window->idText()});
    EXPECT_NE(info.out.find("Absolute upper-left X:  20"), std::string::npos) << info.out;
    EXPECT_TRUE(program.isRunning());
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    // SIGTERM ends the program without an exit code, which is reported as -1.
    EXPECT_EQ(program.waitForExit(), -1);
}

TEST(ProgramUnderTestTest, WindowsInsideTheWindowManagersFramesAreFoundWhereXwininfoSeesThem)
{
    XServer::Options withManager;
    withManager.screen = "800x600x24";
    withManager.windowManager = true;
    XServer server(withManager);
    ProgramUnderTest::Options options;
    options.arguments = {"-T", "framed terminal", "-geometry", "40x10+30+40"};
    ProgramUnderTest program("xterm", options);
    // The window is picked by its title, so another window of the program would not be taken for
    // the terminal.
    const std::optional<XWindow> window =
        program.waitForWindow([](const XWindow& w) { return w.name == "framed terminal"; });
    ASSERT_TRUE(window.has_value());
    const std::string info = runProcess({"xwininfo", "-id", window->idText()}).out;
    // Compared with xwininfo rather than with the requested 30 and 40, because the frame's border
    // and title bar can shift the client. The newline makes the number match whole: without it "3"
    // would be found in "30".
    EXPECT_NE(info.find("Absolute upper-left X:  " + std::to_string(window->geometry.x()) + "\n"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("Absolute upper-left Y:  " + std::to_string(window->geometry.y()) + "\n"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("Width: " + std::to_string(window->geometry.width()) + "\n"),
              std::string::npos)
        << info;
    // A frame holds the terminal: its parent is not the root.
    const std::string tree = runProcess({"xwininfo", "-id", window->idText(), "-children"}).out;
    // Returns the word after a label: "Parent window id: 0x40 (has no name)" gives "0x40". A label
    // that is not there gives an empty string.
    const auto idAfter = [&](const std::string& label) {
        const std::size_t at = tree.find(label);
        if (at == std::string::npos)
            return std::string();
        const std::size_t start = at + label.size();
        return tree.substr(start, tree.find(' ', start) - start);
    };
    // With an empty root id the inequality below could hold without proving anything about the
    // parent.
    ASSERT_FALSE(idAfter("Root window id: ").empty()) << tree;
    EXPECT_NE(idAfter("Parent window id: "), idAfter("Root window id: ")) << tree;
}

TEST(ImagePatternTest, FindsTheOpaquePixelsWhereverTheyShowWhateverLiesAroundThem)
{
    TempDir dir;
    // A 3x3 icon: an opaque red cross on clear and half-clear corners.
    const std::string icon = dir.file("icon.png");
    // The two lines of 3 pixels share the centre, so the cross has 3 + 3 - 1 = 5 opaque pixels,
    // the number comparedPixels must give.
    ASSERT_EQ(runProcess({"convert", "-size", "3x3", "xc:rgba(0,0,255,0.5)", "-fill", "red",
                          "-draw", "line 1,0 1,2", "-draw", "line 0,1 2,1", icon})
                  .exitCode,
              0);
    // The cross twice on a white and on a green ground, and a red bar that holds no cross.
    const std::string screen = dir.file("screen.png");
    // The first cross is centred at (3, 3), so its 3x3 box starts at (2, 2); the second, at (14,
    // 6), starts at (13, 5). The green ground begins at x 10, so each cross has a different
    // surrounding.
    ASSERT_EQ(runProcess({"convert", "-size",
                          "20x10",   "xc:white",
                          "-fill",   "green",
                          "-draw",   "rectangle 10,0 19,9",
                          "-fill",   "red",
                          "-draw",   "line 3,2 3,4",
                          "-draw",   "line 2,3 4,3",
                          "-draw",   "line 14,5 14,7",
                          "-draw",   "line 13,6 15,6",
                          "-draw",   "rectangle 7,7 9,7",
                          screen})
                  .exitCode,
              0);
    const ImagePattern pattern = ImagePattern::load(icon);
    EXPECT_EQ(pattern.size(), QSize(3, 3));
    EXPECT_EQ(pattern.comparedPixels(), 5);
    const RgbImage image = RgbImage::load(screen);
    EXPECT_EQ(pattern.findIn(image), (std::vector<QPoint>{{2, 2}, {13, 5}}));
    // The area limits the search, but places stay relative to the whole image: (13, 5), not (3,
    // 5). In the check after this one the area ends at row 6, while the cross reaches row 7.
    EXPECT_EQ(pattern.findIn(image, QRect(10, 0, 10, 10)), (std::vector<QPoint>{{13, 5}}));
    // A place the pattern does not fit into whole is no match.
    EXPECT_TRUE(pattern.findIn(image, QRect(10, 0, 10, 7)).empty());
    // A pattern whose file is missing matches nowhere, although it has no pixel that could
    // disagree.
    EXPECT_TRUE(ImagePattern::load(dir.file("missing.png")).findIn(image).empty());
}

TEST(ImageCompareTest, CountsTheDifferingPixelsOfAnArea)
{
    TempDir dir;
    const std::string a = dir.file("a.png");
    const std::string b = dir.file("b.png");
    ASSERT_EQ(runProcess({"convert", "-size", "10x10", "xc:red", a}).exitCode, 0);
    // Both corners belong to the rectangle: x 2 to 4 and y 2 to 3 make 3 * 2 = 6 blue pixels.
    ASSERT_EQ(runProcess({"convert", "-size", "10x10", "xc:red", "-fill", "blue", "-draw",
                          "rectangle 2,2 4,3", b})
                  .exitCode,
              0);
    EXPECT_EQ(differingPixels(a, b), 6);
    // The area reads as WxH+X+Y, so it covers 5 to 9 both ways and misses the blue rectangle.
    EXPECT_EQ(differingPixels(a, b, "5x5+5+5"), 0);
    // -1 keeps a failed comparison apart from 0, which means that the images agree.
    EXPECT_EQ(differingPixels(a, dir.file("missing.png")), -1);
}

}  // namespace
}  // namespace tqtest
