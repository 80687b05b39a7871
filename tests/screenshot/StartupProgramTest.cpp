// The real tq_screenshot (the launcher and the program proper) where it cannot start as
// usual: without an X display it says in one line which display it tried and ends with 1,
// before Qt starts and without a crash report; a second start on a display where the
// user's overlay is up ends at once with 0 and its log line, showing nothing, while a
// lock left by a killed run keeps nobody out and runs on other displays go on.
#include "support/ChildProcess.h"
#include "support/ProgramUnderTest.h"
#include "support/SettingsSandbox.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "support/XConnection.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace tqtest;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char kNeedsX11[] = "tq_screenshot needs an X11 session";
const char kCookie[] = "0123456789abcdef0123456789abcdef";

// Whether anything claims the display number: a server's lock file, its socket file, or a
// socket in the abstract namespace (where xcb looks first).
bool displayNumberInUse(int number)
{
    const std::string n = std::to_string(number);
    if (fs::exists("/tmp/.X" + n + "-lock") || fs::exists("/tmp/.X11-unix/X" + n))
        return true;
    std::ifstream table("/proc/net/unix");
    std::string line;
    const std::string abstract = "@/tmp/.X11-unix/X" + n;
    while (std::getline(table, line)) {
        if (line.size() >= abstract.size() &&
            line.compare(line.size() - abstract.size(), abstract.size(), abstract) == 0)
            return true;
    }
    return false;
}

// A display name where no server listens; empty when none was found.
std::string unusedDisplay()
{
    for (int number = 999; number > 900; --number) {
        if (!displayNumberInUse(number))
            return ":" + std::to_string(number);
    }
    return {};
}

// A display whose socket (in the abstract namespace, where xcb looks first) accepts every
// connection and closes it at once, as a server that turns every client away.
class ClosingDisplay {
public:
    ClosingDisplay()
        : m_process({"python3", "-c",
                     "import socket\n"
                     "for n in range(950, 990):\n"
                     "    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
                     "    try:\n"
                     "        s.bind('\\0/tmp/.X11-unix/X%d' % n)\n"
                     "        break\n"
                     "    except OSError:\n"
                     "        s.close()\n"
                     "s.listen(16)\n"
                     "print(n, flush=True)\n"
                     "while True:\n"
                     "    c, _ = s.accept()\n"
                     "    c.close()\n"})
    {
        waitUntil([&] { return m_process.output().find('\n') != std::string::npos; }, 10s);
        const std::string out = m_process.output();
        if (out.find('\n') != std::string::npos)
            m_display = ":" + out.substr(0, out.find('\n'));
    }
    const std::string& display() const { return m_display; }

private:
    ChildProcess m_process;
    std::string m_display;
};

struct NoDisplayCase {
    const char* name;
    enum class Display {
        Unset,
        NoServer,
        ClosingSocket,
        RefusingServer,
        OptionNamesNoServer
    } display;
    // What the line must say besides kNeedsX11.
    const char* says;
};

void PrintTo(const NoDisplayCase& c, std::ostream* os)
{
    *os << c.name;
}

const NoDisplayCase kNoDisplays[] = {
    {"display_unset", NoDisplayCase::Display::Unset, "DISPLAY is not set"},
    {"no_server", NoDisplayCase::Display::NoServer, "cannot connect to the X display"},
    {"socket_closes_at_once", NoDisplayCase::Display::ClosingSocket,
     "cannot connect to the X display"},
    {"server_refuses_the_client", NoDisplayCase::Display::RefusingServer,
     "cannot connect to the X display"},
    {"display_option_names_no_server", NoDisplayCase::Display::OptionNamesNoServer,
     "cannot connect to the X display"},
};

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {
protected:
    // The display name the case gives the program (DISPLAY or "-display"); empty: none.
    std::string prepareDisplay(const NoDisplayCase& c)
    {
        switch (c.display) {
        case NoDisplayCase::Display::Unset: return {};
        case NoDisplayCase::Display::NoServer:
        case NoDisplayCase::Display::OptionNamesNoServer: return unusedDisplay();
        case NoDisplayCase::Display::ClosingSocket:
            m_closing = std::make_unique<ClosingDisplay>();
            return m_closing->display();
        case NoDisplayCase::Display::RefusingServer: {
            // A server that lets in only clients with its cookie; the program has none.
            const std::string auth = m_dir.file("server.auth");
            if (runProcess({"xauth", "-f", auth, "add", ":0", "MIT-MAGIC-COOKIE-1", kCookie})
                    .exitCode != 0)
                return {};
            XServer::Options options;
            options.serverArguments = {"-auth", auth};
            m_server = std::make_unique<XServer>(options);
            return m_server->display();
        }
        }
        return {};
    }

    TempDir m_dir;
    SettingsSandbox m_home;
    std::unique_ptr<ClosingDisplay> m_closing;
    std::unique_ptr<XServer> m_server;
    std::unique_ptr<XServer> m_liveServer;
};

TEST_P(NoDisplay, SaysWhichDisplayItTriedAndEndsWithOneWithoutACrashReport)
{
    const NoDisplayCase& c = GetParam();
    const std::string display = prepareDisplay(c);
    if (c.display != NoDisplayCase::Display::Unset) {
        ASSERT_FALSE(display.empty()) << "no display for the case";
    }
    std::vector<std::string> environment = {"env", "-u", "DISPLAY",
                                            "XAUTHORITY=" + m_dir.file("no-cookies")};
    std::vector<std::string> arguments;
    if (c.display == NoDisplayCase::Display::OptionNamesNoServer) {
        // DISPLAY names a display that works: the option wins, as it does for Qt.
        m_liveServer = std::make_unique<XServer>();
        environment.push_back("DISPLAY=" + m_liveServer->display());
        arguments = {"-display", display};
    } else if (!display.empty()) {
        environment.push_back("DISPLAY=" + display);
    }

    for (const char* program : {kScreenshotProgram, kScreenshotProgramProper}) {
        SCOPED_TRACE(program);
        std::vector<std::string> command = environment;
        command.push_back(program);
        command.insert(command.end(), arguments.begin(), arguments.end());
        const ProcessResult result = runProcess(command, m_home.environment());
        EXPECT_TRUE(WIFEXITED(result.status)) << "ended by a signal: " << result.status;
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find(kNeedsX11), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        if (!display.empty()) {
            EXPECT_NE(result.err.find("\"" + display + "\""), std::string::npos) << result.err;
        }
        EXPECT_EQ(result.out, "");
        // No crash report (nor anything else) in the user's hidden folder.
        const fs::path hidden = fs::path(m_home.home()) / ".brindle";
        if (fs::exists(hidden)) {
            for (const auto& entry : fs::directory_iterator(hidden)) {
                EXPECT_EQ(entry.path().filename().string().rfind("tq_screenshot", 0),
                          std::string::npos)
                    << entry.path();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Displays, NoDisplay, ::testing::ValuesIn(kNoDisplays),
                         [](const auto& info) { return std::string(info.param.name); });

const char kSecondStartLine[] = "Another tq_screenshot of this user runs on the display ";
const char kGrabLine[] = "Desktop grab: ";

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server = std::make_unique<XServer>();
        // Debug lines go to the console, where the test reads them.
        m_home.setValue("system_log_enable", "1");
        ASSERT_EQ(::chmod(m_runtime.path().c_str(), 0700), 0);
    }

    ProgramUnderTest::Options options(const Environment& more = {}) const
    {
        ProgramUnderTest::Options options;
        options.environment = m_home.environment();
        options.environment.push_back({"XDG_RUNTIME_DIR", m_runtime.path()});
        options.environment.insert(options.environment.end(), more.begin(), more.end());
        return options;
    }

    // The program's lock files in the runtime folder.
    std::vector<std::string> lockFiles() const
    {
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(m_runtime.path())) {
            if (entry.path().extension() == ".lock")
                files.push_back(entry.path().filename().string());
        }
        return files;
    }

    // The viewable windows that cover the whole screen (of pid only, when given).
    static std::vector<std::uint32_t> fullScreenWindows(pid_t pid = 0)
    {
        XConnection x;
        const QRect screen(QPoint(0, 0), x.screenSize());
        std::vector<std::uint32_t> ids;
        for (const XWindow& w : pid ? x.windowsOf(pid) : x.viewableWindows()) {
            if (w.geometry == screen)
                ids.push_back(w.id);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    TempDir m_runtime;
    SettingsSandbox m_home;
    std::unique_ptr<XServer> m_server;
};

TEST_F(SingleInstance, TwoStartsAtOnceShowOneOverlayAndEscapeLeavesNone)
{
    auto first = std::make_unique<ProgramUnderTest>(kScreenshotProgram, options());
    auto second = std::make_unique<ProgramUnderTest>(kScreenshotProgram, options());
    ASSERT_TRUE(waitUntil([&] { return !first->isRunning() || !second->isRunning(); }, 20s))
        << "both kept running";
    ProgramUnderTest& ended = first->isRunning() ? *second : *first;
    ProgramUnderTest& running = first->isRunning() ? *first : *second;
    EXPECT_EQ(ended.waitForExit(), 0);
    const std::string endedOutput = ended.output();
    EXPECT_NE(endedOutput.find(kSecondStartLine + m_server->display() + " already"),
              std::string::npos)
        << endedOutput;
    EXPECT_EQ(endedOutput.find(kGrabLine), std::string::npos) << "it grabbed the desktop";

    ASSERT_FALSE(running.waitUntilShown().empty()) << running.errors();
    EXPECT_EQ(running.output().find(kSecondStartLine), std::string::npos);
    // Every window over the whole screen is the running program's (asked second, so that
    // a window it maps meanwhile only adds to its own).
    const std::vector<std::uint32_t> overlays = fullScreenWindows();
    const std::vector<std::uint32_t> own = fullScreenWindows(running.pid());
    EXPECT_FALSE(overlays.empty());
    EXPECT_TRUE(std::includes(own.begin(), own.end(), overlays.begin(), overlays.end()))
        << "a full-screen window of another program";

    ASSERT_TRUE(running.pressKey("Escape"));
    EXPECT_EQ(running.waitForExit(), 0);
    EXPECT_TRUE(waitUntil([] { return fullScreenWindows().empty(); }, 10s)) << "an overlay is left";
}

TEST_F(SingleInstance, ALockLeftByAKilledRunKeepsNobodyOut)
{
    auto killed = std::make_unique<ProgramUnderTest>(kScreenshotProgram, options());
    ASSERT_FALSE(killed->waitUntilShown().empty()) << killed->errors();
    const std::vector<std::string> locks = lockFiles();
    ASSERT_EQ(locks.size(), 1u);
    ASSERT_EQ(::kill(killed->pid(), SIGKILL), 0);
    EXPECT_EQ(killed->waitForExit(), -1);
    EXPECT_EQ(lockFiles(), locks) << "the file stays; only its lock went";

    ProgramUnderTest next(kScreenshotProgram, options());
    ASSERT_FALSE(next.waitUntilShown().empty()) << next.output();
    EXPECT_EQ(next.output().find(kSecondStartLine), std::string::npos) << next.output();
    ASSERT_TRUE(next.pressKey("Escape"));
    EXPECT_EQ(next.waitForExit(), 0);
}

TEST_F(SingleInstance, RunsOnTwoDisplaysDoNotKeepEachOtherOut)
{
    ProgramUnderTest here(kScreenshotProgram, options());
    ASSERT_FALSE(here.waitUntilShown().empty()) << here.errors();
    const XServer otherServer;
    ProgramUnderTest there(kScreenshotProgram, options({{"DISPLAY", otherServer.display()}}));
    EXPECT_TRUE(waitUntil([&] { return there.output().find(kGrabLine) != std::string::npos; }, 20s))
        << there.output();
    EXPECT_TRUE(there.isRunning());
    EXPECT_EQ(there.output().find(kSecondStartLine), std::string::npos) << there.output();
    EXPECT_EQ(lockFiles().size(), 2u);
}

}  // namespace
