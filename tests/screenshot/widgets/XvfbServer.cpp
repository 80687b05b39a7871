/*
 * Starts an Xvfb process, learns its display number through a pipe and points DISPLAY at it until
 * destruction, which restores the earlier value and ends the process. DISPLAY belongs to the whole
 * process, so objects whose lifetimes overlap must go in reverse order of creation for the right
 * value to come back.
 */
#include "screenshot/widgets/XvfbServer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kStartTimeoutMs = 10000;

}  // namespace

XvfbServer::XvfbServer(const std::string& screen, const std::vector<std::string>& extraArguments)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("XvfbServer: pipe failed");
    // Xvfb writes the display number it chose to this descriptor once it accepts clients.
    const std::string fdText = std::to_string(fds[1]);
    // -retro: the root window shows the black and white weave instead of plain black, so
    // that the bare desktop has pixels worth comparing too.
    std::vector<std::string> args = {"Xvfb", "-displayfd", fdText, "-screen", "0", screen,
                                     "-noreset", "-nolisten", "tcp", "-retro"};
    args.insert(args.end(), extraArguments.begin(), extraArguments.end());
    // These pointers lead into args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child keeps the write end, whose number is among its arguments, and drops the read end.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        throw std::runtime_error("XvfbServer: cannot start Xvfb");
    }

    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    // This process's write end is closed by now, so an Xvfb that exits early gives end of file
    // instead of using up the timeout. The timeout applies to each wait for a byte, not to their
    // sum. The bytes 9, 9 and a line feed give the display ":99".
    while (::poll(&pfd, 1, kStartTimeoutMs) > 0) {
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        throw std::runtime_error("XvfbServer: Xvfb did not report a display");
    }
    m_display = ":" + number;
    // The flag tells an unset DISPLAY from an empty one, so the destructor knows whether to
    // restore or unset it.
    if (const char* previous = std::getenv("DISPLAY")) {
        m_hadDisplay = true;
        m_previousDisplay = previous;
    }
    ::setenv("DISPLAY", m_display.c_str(), 1);
}

XvfbServer::~XvfbServer()
{
    if (m_hadDisplay)
        ::setenv("DISPLAY", m_previousDisplay.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
    ::kill(m_pid, SIGTERM);
    // Reaps the child so that no zombie stays; a signal in the meantime only repeats the wait.
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}
