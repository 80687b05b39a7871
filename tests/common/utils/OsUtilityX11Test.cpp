// The operating-system helpers that ask the X server: the last-input time, the windows
// of a process and bringing the browser's window to the front. Every case runs on an
// Xvfb of its own, some under the openbox window manager; what the helpers did is read
// back with xdotool, xprop and xwininfo.
#include "common/utils/OsUtility.h"
#include "platform/x11/XcbDisplay.h"
#include "platform/x11/XcbInputIdle.h"
#include "platform/x11/XcbWindowTree.h"

#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "support/SettingsSandbox.h"
#include "support/Wait.h"
#include "support/WindowManager.h"
#include "support/XServer.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Upper bound for a window to appear, change or vanish; a wait takes this long only if its
// condition does not come true.
constexpr std::chrono::milliseconds kWindowLimit = 10s;
// The same title is written out in the xterm command lines of the opener cases. Both have to
// change together, or xdotoolWindowNamed finds nothing.
constexpr char kOpenedTitle[] = "tq-opened-window";

// Reading stops at the first word that is no decimal number, so empty output gives an empty list
// and no exception: "12", newline, "34" gives {12, 34}.
std::vector<std::uint32_t> numbersIn(const std::string& text)
{
    std::vector<std::uint32_t> numbers;
    std::istringstream lines(text);
    for (std::uint32_t n = 0; lines >> n;)
        numbers.push_back(n);
    return numbers;
}

// The windows xdotool finds for a process (by their _NET_WM_PID).
std::vector<std::uint32_t> xdotoolWindowsOf(pid_t pid)
{
    return numbersIn(tqtest::runProcess({"xdotool", "search", "--pid", std::to_string(pid)}).out);
}

// 0 stands for no match and for several, so a result other than 0 is one definite window. The
// anchors keep a longer title that contains this one from matching; xdotool reads the title as a
// pattern, so it should hold no special characters.
std::uint32_t xdotoolWindowNamed(const std::string& title)
{
    const std::vector<std::uint32_t> found =
        numbersIn(tqtest::runProcess({"xdotool", "search", "--name", "^" + title + "$"}).out);
    return found.size() == 1 ? found.front() : 0;
}

// Gives 0 when xdotool prints no number, as when no window is active, so a caller can compare the
// result with a window id without a check of its own.
std::uint32_t activeWindow()
{
    const std::vector<std::uint32_t> active =
        numbersIn(tqtest::runProcess({"xdotool", "getactivewindow"}).out);
    return active.empty() ? 0 : active.front();
}

// The managed windows bottom to top, as the window manager publishes them.
std::vector<std::uint32_t> stackingOrder()
{
    const std::string text =
        tqtest::runProcess({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}).out;
    std::vector<std::uint32_t> windows;
    // The ids come in hexadecimal with commas between them. stoul stops at the comma and the
    // search goes on behind the "0x" just read, so "0x1a, 0x2b" gives {26, 43}. Output without an
    // id gives an empty list.
    for (std::size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 2))
        windows.push_back(static_cast<std::uint32_t>(std::stoul(text.substr(at), nullptr, 16)));
    return windows;
}

// The viewable children of the root bottom to top, as the server stacks them (where no
// window manager publishes a list).
std::vector<std::uint32_t> stackingOrderBare()
{
    std::vector<std::uint32_t> windows;
    const XcbDisplay display;
    xcb_connection_t* c = display.connection();
    const XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, display.root()), nullptr));
    if (!tree)
        return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            windows.push_back(children[i]);
    }
    return windows;
}

// Viewable means that the window and its ancestors are mapped, so a minimised window does not
// count. For a window that is gone the word is missing as well and the answer is false.
bool isViewable(std::uint32_t window)
{
    return tqtest::runProcess({"xwininfo", "-id", std::to_string(window)}).out.find("IsViewable") !=
           std::string::npos;
}

// What the helper's enumeration gives for a process: the window that
// FindProcessWindowCallback stops at, 0 when it never stops.
std::uint32_t windowOfProcess(const std::vector<ClientWindow>& windows, pid_t pid)
{
    // The pair holds the wanted process first and the window found second. The callback writes the
    // second part and returns false to end the loop, so the first match in list order wins.
    OsUtility::ProcessWindowSearch search{static_cast<std::uint32_t>(pid), 0};
    for (const ClientWindow& window : windows) {
        if (!OsUtility::FindProcessWindowCallback(window, &search))
            break;
    }
    return search.second;
}

// A small X client with a window of its own, shown on the screen; ended with the test.
std::unique_ptr<tqtest::ChildProcess> startXterm(const std::string& title)
{
    // The sleep keeps the terminal open; when its command ends, xterm closes the window.
    auto xterm = std::make_unique<tqtest::ChildProcess>(std::vector<std::string>{
        "xterm", "-geometry", "20x4+40+40", "-T", title, "-e", "sleep", "600"});
    // Asks for exactly one window, already on the screen. Callers rely on this when they take
    // front() of xdotool's list without checking that it is empty.
    const auto shown = [&] {
        const std::vector<std::uint32_t> windows = xdotoolWindowsOf(xterm->pid());
        return windows.size() == 1 && isViewable(windows.front());
    };
    if (!tqtest::waitUntil(shown, kWindowLimit))
        throw std::runtime_error("no window of xterm " + title);
    return xterm;
}

}  // namespace

TEST(LastInputTime, IdleTimeFollowsThePointerAndTheUptimeClock)
{
    const tqtest::XServer server;
    ASSERT_EQ(tqtest::runProcess({"xdotool", "mousemove", "10", "10"}).exitCode, 0);
    const auto moved = std::chrono::steady_clock::now();
    std::optional<std::uint32_t> idle = XcbInputIdle::idleMilliseconds();
    ASSERT_TRUE(idle);
    EXPECT_LT(*idle, 1000u);

    // Compared with the time that really went by, however long the sleep took.
    std::this_thread::sleep_for(3s);
    idle = XcbInputIdle::idleMilliseconds();
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - moved);
    ASSERT_TRUE(idle);
    EXPECT_NEAR(*idle, static_cast<double>(since.count()), 500.0);

    // The last input lies idle seconds before the uptime (each is rounded down to whole seconds).
    const tqtest::LogCapture log;
    const std::uint32_t before = OsUtility::GetLastInputTime();
    const std::uint32_t uptime = OsUtility::GetUptimeSeconds();
    ASSERT_LE(before, uptime);
    EXPECT_NEAR(static_cast<double>(uptime - before), *idle / 1000.0, 1.0);

    ASSERT_EQ(tqtest::runProcess({"xdotool", "mousemove", "20", "20"}).exitCode, 0);
    const std::uint32_t after = OsUtility::GetLastInputTime();
    EXPECT_GE(after, before + 2) << "a new input moves the time forward";
    EXPECT_LE(OsUtility::GetUptimeSeconds() - after, 1u);
    EXPECT_EQ(log.text(), "") << "nothing is logged when the time is known";
}

TEST(LastInputTime, ServerWithoutTheScreenSaverExtensionGivesZeroAndSaysSo)
{
    tqtest::XServer::Options options;
    options.serverArguments = {"-extension", "MIT-SCREEN-SAVER"};
    const tqtest::XServer server(options);
    // Makes sure the server really runs without the extension; otherwise the zero below could have
    // some other cause.
    ASSERT_EQ(tqtest::runProcess({"xdpyinfo", "-queryExtensions"}).out.find("MIT-SCREEN-SAVER"),
              std::string::npos);
    EXPECT_FALSE(XcbInputIdle::idleMilliseconds());
    const tqtest::LogCapture log;
    EXPECT_EQ(OsUtility::GetLastInputTime(), 0u);
    EXPECT_EQ(log.withoutTimes(), " [D][time]: GetLastInputInfo failed, returning 0");
}

TEST(ProcessWindow, CallbackStopsAtTheFirstWindowOfTheProcessOnly)
{
    // goesOn is the callback's return value, true to be given the next window. found is what the
    // second part of the search must hold afterwards, where 0 means it was left alone. In the last
    // row the wanted id and the window's id are both 0 and still do not match.
    const struct {
        const char* name;
        std::uint32_t wanted;
        ClientWindow window;
        bool goesOn;
        std::uint32_t found;
    } cases[] = {
        {"window of the process", 42, {7, 42}, false, 7},
        {"window of another process", 42, {7, 43}, true, 0},
        {"window naming no process", 42, {7, std::nullopt}, true, 0},
        {"no process is 0", 0, {7, 0}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OsUtility::ProcessWindowSearch search{c.wanted, 0};
        EXPECT_EQ(OsUtility::FindProcessWindowCallback(c.window, &search), c.goesOn);
        EXPECT_EQ(search, (OsUtility::ProcessWindowSearch{c.wanted, c.found}));
    }
    // Without a search to fill in there is nothing to compare with, so the callback lets the
    // enumeration go on even for a window that names a process.
    EXPECT_TRUE(OsUtility::FindProcessWindowCallback({7, 42}, nullptr));
}

TEST(ProcessWindow, EachClientIsFoundByItsProcessId)
{
    const tqtest::XServer server;
    const auto one = startXterm("one");
    const auto two = startXterm("two");
    // One list taken when both windows are shown, since startXterm returns no earlier. Each
    // process is then looked up in the same list, so the search must tell the two apart.
    const std::vector<ClientWindow> windows = XcbWindowTree().clientWindows();
    for (const tqtest::ChildProcess* xterm : {one.get(), two.get()}) {
        SCOPED_TRACE(xterm->pid());
        const std::uint32_t found = windowOfProcess(windows, xterm->pid());
        const std::vector<std::uint32_t> expected = xdotoolWindowsOf(xterm->pid());
        EXPECT_NE(std::find(expected.begin(), expected.end(), found), expected.end()) << found;
    }
    // Rules out a search that gives the same window whatever process it is asked for.
    EXPECT_NE(windowOfProcess(windows, one->pid()), windowOfProcess(windows, two->pid()));
    EXPECT_EQ(windowOfProcess(windows, getpid()), 0u) << "a process without windows has none";
}

TEST(ProcessWindow, WindowNamingNoProcessIsListedButNeverMatches)
{
    const tqtest::XServer server;
    const auto xterm = startXterm("anonymous");
    // The id has to be read while the property is still there; once it is removed, xdotool can no
    // longer find the window by its process.
    const std::uint32_t window = xdotoolWindowsOf(xterm->pid()).front();
    ASSERT_EQ(tqtest::runProcess({"xprop", "-id", std::to_string(window), "-remove", "_NET_WM_PID"})
                  .exitCode,
              0);
    ASSERT_TRUE(xdotoolWindowsOf(xterm->pid()).empty());

    const std::vector<ClientWindow> windows = XcbWindowTree().clientWindows();
    const auto listed = std::find_if(windows.begin(), windows.end(),
                                     [&](const ClientWindow& w) { return w.id == window; });
    // The window must still be in the list. Without this check the 0 at the end would also come
    // out if the enumeration had left the window out altogether.
    ASSERT_NE(listed, windows.end());
    EXPECT_FALSE(listed->processId);
    EXPECT_EQ(windowOfProcess(windows, xterm->pid()), 0u);
}

TEST(ProcessWindow, UnderAWindowManagerTheClientIsFoundInsideItsFrame)
{
    // Built from the server upwards and destroyed in reverse, so the client and the window manager
    // end before the display they are connected to.
    const tqtest::XServer server;
    const tqtest::WindowManager openbox;
    const auto xterm = startXterm("framed");
    const std::uint32_t window = xdotoolWindowsOf(xterm->pid()).front();
    // The window manager sets WM_STATE when it takes over a window. A visible window alone is not
    // enough, as it says nothing about a frame around it.
    const auto managed = [&] {
        return tqtest::runProcess({"xprop", "-id", std::to_string(window), "WM_STATE"})
                   .out.find("Normal") != std::string::npos;
    };
    ASSERT_TRUE(tqtest::waitUntil(managed, kWindowLimit)) << "openbox manages the window";
    const std::string tree =
        tqtest::runProcess({"xwininfo", "-id", std::to_string(window), "-tree"}).out;
    // Only the line of the parent is searched: xwininfo prints the same words on the line of the
    // root window, so a search of the whole text would find them there.
    const std::size_t parent = tree.find("Parent window id:");
    ASSERT_NE(parent, std::string::npos);
    ASSERT_EQ(tree.substr(parent, tree.find('\n', parent) - parent).find("(the root window)"),
              std::string::npos)
        << "the client sits inside a frame";
    // The answer must be the id of the client and not that of the frame, although the frame is
    // what lies directly under the root window.
    EXPECT_EQ(windowOfProcess(XcbWindowTree().clientWindows(), xterm->pid()), window);
}

// xdg-open is a stand-in on PATH: a shell script that records its arguments (NUL after
// each) and then runs what the case gives it.
class BrowserWindowTest : public ::testing::Test {
protected:
    // May be called again within a test: the script is overwritten and path is replaced. The new
    // value then starts from a PATH that already has the folder in front, so the folder stands
    // there twice, which does not change what is found.
    void installOpener(const std::string& body)
    {
        const fs::path bin = fs::path(home.path()) / "bin";
        fs::create_directories(bin);
        record = fs::path(home.path()) / "arguments";
        const fs::path opener = bin / "xdg-open";
        // The process id is written before the body runs. A body that begins with exec keeps that
        // id, so endOpener reaches the program that took the script's place. The single > makes
        // the record hold the latest call only.
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" << record.string() << "'\n"
                              << "echo $$ > '" << record.string() << ".pid'\n"
                              << body << "\n";
        fs::permissions(opener, fs::perms::owner_all);
        path.emplace("PATH", bin.string() + ":" + std::getenv("PATH"));
    }

    std::vector<std::string> recordedArguments() const
    {
        // Split at the NUL, so spaces and line breaks inside an argument stay part of it. A record
        // not yet written gives an empty list, which lets callers poll.
        std::ifstream in(record, std::ios::binary);
        std::vector<std::string> arguments;
        for (std::string argument; std::getline(in, argument, '\0');)
            arguments.push_back(argument);
        return arguments;
    }

    // Opens the link as a caller would, the console output put aside.
    std::chrono::milliseconds openLink(const std::string& url,
                                       const OsUtility::BrowserWindowWait& wait)
    {
        // The checks in here are EXPECTs because ASSERT returns without a value and so cannot
        // stand in a function that gives back the time taken.
        testing::internal::CaptureStdout();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(OsUtility::OpenLinkInBrowser(url, wait));
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  " OsUtility::OpenLinkInBrowser: " + url +
                      " opens in browser\n"
                      " OsUtility::OpenLinkInBrowser: ShellExecuteEx succeeds ");
        return took;
    }

    // The stand-in runs detached from us, in a process group of its own: end it and
    // whatever it started.
    void endOpener()
    {
        // A negative id makes kill() signal the whole group, which is named after the script's own
        // process id. The test for a positive number matters: after a failed read group is 0, and
        // kill(0) would hit the test program's own group.
        const fs::path pidFile = record.string() + ".pid";
        pid_t group = 0;
        if (std::ifstream(pidFile) >> group && group > 0)
            kill(-group, SIGKILL);
        // With the file gone, a second call such as the one from TearDown does nothing, instead of
        // signalling an id that may belong to another process by then.
        fs::remove(pidFile);
    }

    void TearDown() override { endOpener(); }

    // Members are destroyed from the last to the first: PATH is put back, then the home folder
    // goes, and the server ends last.
    const tqtest::XServer server;
    const tqtest::SettingsSandbox home;
    fs::path record;
    std::optional<tqtest::ScopedEnv> path;
};

TEST_F(BrowserWindowTest, OpenedWindowBecomesActiveAndTopmostUnderAWindowManager)
{
    const struct {
        const char* name;
        const char* body;
    } cases[] = {
        // The window belongs to the started process itself.
        {"opener becomes the client", "exec xterm -T tq-opened-window -e sleep 600"},
        // The window belongs to a program the opener starts and waits for, as xdg-open does.
        {"opener starts the client", "xterm -T tq-opened-window -e sleep 600\nexit 0"},
        // The opener leaves the client running in the background and exits at once, as
        // xdg-open, gio and kde-open do with a browser they hand over to.
        {"opener backgrounds the client and exits",
         "xterm -T tq-opened-window -e sleep 600 &\nexit 0"},
    };
    // The opened window starts minimised and without the focus, which another window
    // has: only being brought to the front shows it, on top and active.
    const fs::path configuration = fs::path(home.path()) / "rc.xml";
    std::ofstream(configuration)
        << "<?xml version=\"1.0\"?>\n"
           "<openbox_config xmlns=\"http://openbox.org/3.4/rc\"><applications>"
           "<application title=\""
        << kOpenedTitle
        << "\"><focus>no</focus><iconic>yes</iconic>"
           "</application></applications></openbox_config>\n";
    const tqtest::WindowManager openbox(configuration.string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto other = startXterm("tq-other-window");
        const std::uint32_t otherWindow = xdotoolWindowsOf(other->pid()).front();
        ASSERT_EQ(
            tqtest::runProcess({"xdotool", "windowactivate", "--sync", std::to_string(otherWindow)})
                .exitCode,
            0);
        ASSERT_EQ(activeWindow(), otherWindow);

        installOpener(c.body);
        const std::string url = "https://example.com/a b?c=1&d=2;e";
        openLink(url, {kWindowLimit, 20ms});
        EXPECT_EQ(recordedArguments(), std::vector<std::string>{url}) << "the URL is one argument";

        const std::uint32_t opened = xdotoolWindowNamed(kOpenedTitle);
        ASSERT_NE(opened, 0u);
        EXPECT_TRUE(tqtest::waitUntil([&] { return activeWindow() == opened; }, kWindowLimit));
        const auto onTop = [&] {
            const std::vector<std::uint32_t> order = stackingOrder();
            return !order.empty() && order.back() == opened;
        };
        EXPECT_TRUE(tqtest::waitUntil(onTop, kWindowLimit));
        EXPECT_TRUE(isViewable(opened));
        endOpener();
        ASSERT_TRUE(
            tqtest::waitUntil([&] { return xdotoolWindowNamed(kOpenedTitle) == 0; }, kWindowLimit));
    }
}

TEST_F(BrowserWindowTest, NoWindowEndsTheWaitAtItsLimitWithTheEventLoopRunning)
{
    installOpener("exec sleep 60");
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both
    // are declared before it and outlive it.
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // At one tick every 10 ms, a wait of 1500 ms has room for about 150. The check at the end asks
    // for 5, so a busy machine does not fail it.
    ticker.start(10);

    constexpr std::chrono::milliseconds limit = 1500ms;
    const std::chrono::milliseconds took = openLink("https://example.com/", {limit, 50ms});
    EXPECT_GE(took, limit);
    EXPECT_LT(took, limit + 3s);
    // A wait that held up the loop would let the timer fire once at most, after it.
    EXPECT_GE(ticks, 5) << "timers went on firing during the wait";
}

TEST_F(BrowserWindowTest, OpenerEndingWithoutAWindowWaitsOutTheLimitAndRaisesNothing)
{
    // A browser that hands the link to its running instance exits without a window; so
    // does an opener that starts the browser in the background, whose window comes
    // later: the wait goes on, bounded, after the opener has gone.
    installOpener("exit 0");
    const auto other = startXterm("tq-other-window");
    const std::vector<std::uint32_t> before = stackingOrderBare();
    constexpr std::chrono::milliseconds limit = 1500ms;
    const std::chrono::milliseconds took = openLink("https://example.com/", {limit, 20ms});
    EXPECT_GE(took, limit);
    EXPECT_LT(took, limit + 3s);
    EXPECT_EQ(stackingOrderBare(), before) << "a window that was there before was raised";
}

// Without a window manager the window is raised over the one that covers it, although
// the opener had exited before the window was made.
TEST_F(BrowserWindowTest, WithoutAWindowManagerTheWindowOfAProgramTheOpenerLeftRunningIsRaised)
{
    installOpener(std::string("'") + TQ_COVERED_WINDOW + "' " + kOpenedTitle + " $$ &\nexit 0");
    openLink("https://example.com/", {kWindowLimit, 20ms});
    const std::uint32_t opened = xdotoolWindowNamed(kOpenedTitle);
    ASSERT_NE(opened, 0u);
    const auto onTop = [&] {
        const std::vector<std::uint32_t> order = stackingOrderBare();
        return !order.empty() && order.back() == opened;
    };
    EXPECT_TRUE(tqtest::waitUntil(onTop, kWindowLimit));
}

TEST_F(BrowserWindowTest, WithoutADisplayTheLinkStillOpens)
{
    installOpener("exit 0");
    // Takes the fixture's running server out of sight for this case. With no window to look for,
    // the call may return before the script has written its record, so the arguments are polled
    // for.
    const tqtest::ScopedEnv noDisplay("DISPLAY", std::nullopt);
    openLink("https://example.com/x", {60s, 20ms});
    EXPECT_TRUE(tqtest::waitUntil(
        [&] { return recordedArguments() == std::vector<std::string>{"https://example.com/x"}; },
        kWindowLimit));
}
