/*
 * Starts an X server as a child process, learns its display number through a pipe and points
 * DISPLAY at it. The order matters: the setup commands and the window manager find the server
 * through DISPLAY, so they run only after startServer has set it. stop undoes this in reverse and
 * serves both the destructor and a constructor that fails halfway.
 */
#include "support/XServer.h"

#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/Wait.h"
#include "support/WindowManager.h"
#include "support/XConnection.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tqtest {

namespace {

const char kDefaultScreen[] = "640x480x24";
const char kTwoMonitorScreen[] = "3200x1080x24";
const char kServerVariable[] = "TQ_TEST_X_SERVER";

// Reads the display number Xvfb writes to the descriptor once it accepts clients.
std::string readDisplayNumber(int fd, std::chrono::milliseconds timeout)
{
    // Reads byte by byte up to the newline, so "99\n" gives "99". The timeout applies to each
    // byte, and a closed pipe ends the loop as well.
    std::string number;
    pollfd pfd{fd, POLLIN, 0};
    while (::poll(&pfd, 1, static_cast<int>(timeout.count())) > 0) {
        char c;
        if (::read(fd, &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    return number;
}

XServer::Options withScreen(const std::string& screen)
{
    XServer::Options options;
    options.screen = screen;
    return options;
}

}  // namespace

XServer::XServer() : XServer(Options()) {}

XServer::XServer(const std::string& screen) : XServer(withScreen(screen)) {}

XServer::XServer(const Options& options)
{
    std::string screen = options.screen;
    if (screen.empty())
        screen = options.monitors == Monitors::One ? kDefaultScreen : kTwoMonitorScreen;
    startServer(screen, options);
    // The destructor does not run for an object whose constructor throws, so the server must be
    // stopped here. startServer stays outside because it ends its own child on failure.
    try {
        if (options.monitors != Monitors::One)
            runSetup(twoMonitorSetup(options.monitors == Monitors::TwoSecondPrimary));
        runSetup(options.setup);
        if (options.windowManager)
            startWindowManager(options);
    } catch (...) {
        stop();
        throw;
    }
}

XServer::~XServer()
{
    stop();
}

void XServer::startServer(const std::string& screen, const Options& options)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("XServer: pipe failed");
    // The child inherits the write end under the same descriptor number, so the number can be
    // passed as text.
    const std::string fdText = std::to_string(fds[1]);
    // For watching a test: TQ_TEST_X_SERVER=Xephyr shows the server in a window of the
    // desktop the test was started from (Xephyr takes "-screen WxH", no screen number).
    const char* chosen = std::getenv(kServerVariable);
    const bool nested = chosen != nullptr && std::string(chosen) == "Xephyr";
    std::vector<std::string> args = {nested ? "Xephyr" : "Xvfb", "-displayfd", fdText, "-screen"};
    // Cuts the depth off at the last x: "3200x1080x24" becomes "3200x1080".
    if (nested)
        args.push_back(screen.substr(0, screen.rfind('x')));
    else
        args.insert(args.end(), {"0", screen});
    // Without -noreset the server would reset when its last client leaves, losing what the
    // short-lived setup commands have set.
    args.insert(args.end(), {"-noreset", "-nolisten", "tcp"});
    args.insert(args.end(), options.serverArguments.begin(), options.serverArguments.end());
    if (options.weaveBackground)
        args.push_back("-retro");
    // These pointers lead into the strings of args, which must not change until the spawn is done.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The server is started before DISPLAY changes, so a nested Xephyr still finds the desktop's
    // display.
    const int spawned = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent's copy of the write end has to be closed next: otherwise a server that dies early
    // would never show as end of file, and the read would wait for the timeout.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        m_pid = -1;
        throw std::runtime_error("XServer: cannot start " + args.front());
    }
    const std::string number = readDisplayNumber(fds[0], options.startTimeout);
    ::close(fds[0]);
    if (number.empty()) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        throw std::runtime_error("XServer: Xvfb did not report a display");
    }
    m_display = ":" + number;
    m_variables.push_back(std::make_unique<ScopedEnv>("DISPLAY", m_display));
    // Keeps programs that prefer Wayland from opening on the desktop's compositor instead of this
    // server.
    m_variables.push_back(std::make_unique<ScopedEnv>("WAYLAND_DISPLAY", std::nullopt));
}

void XServer::runSetup(const std::vector<std::vector<std::string>>& commands)
{
    for (const auto& command : commands) {
        const ProcessResult result = runProcess(command);
        if (result.exitCode != 0)
            throw std::runtime_error("XServer: " + command.front() + " failed: " + result.err);
    }
}

void XServer::startWindowManager(const Options& options)
{
    m_windowManager = std::make_unique<WindowManager>(std::string(), options.startTimeout);
}

void XServer::stop()
{
    // The window manager goes before its server.
    m_windowManager.reset();
    m_variables.clear();
    // A pid of -1 must not reach kill, where it would signal every process the user may signal. It
    // also makes a second stop harmless.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    // Reaps the server so that no zombie stays; a wait broken by a signal is repeated.
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

std::vector<std::vector<std::string>> XServer::twoMonitorSetup(bool secondIsPrimary)
{
    // Each geometry is width/mm x height/mm + x + y. B starts at x 1920, where A ends, and 1920 +
    // 1280 fills the 3200 pixels of the default screen. The star marks the primary monitor.
    return {
        {"xrandr", "--setmonitor", "A", "1920/508x1080/286+0+0", "screen"},
        {"xrandr", "--setmonitor", secondIsPrimary ? "*B" : "B", "1280/339x1024/271+1920+0",
         "none"},
    };
}

std::vector<std::string> XServer::workAreaCommand(int x, int y, int width, int height)
{
    // The four numbers form one argument, such as "0, 0, 640, 450", which xprop stores as 32-bit
    // cardinals (32c).
    return {"xprop",
            "-root",
            "-f",
            "_NET_WORKAREA",
            "32c",
            "-set",
            "_NET_WORKAREA",
            std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(width) + ", " +
                std::to_string(height)};
}

}  // namespace tqtest
