/*
 * Forks an Xvfb, waits on a pipe for its display number and then sets DISPLAY for this whole
 * process. A QApplication connects when it is constructed, so start() has to succeed before that.
 * The destructor stops the server and waits for it, leaving no zombie.
 */
#include "PrivateXServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads the display number that Xvfb writes once it accepts connections.
bool readDisplayNumber(int fd, std::string& number)
{
    char c = 0;
    while (::read(fd, &c, 1) == 1) {
        if (c == '\n')
            return !number.empty();
        number.push_back(c);
    }
    // End of file before a newline: the server quit without becoming ready.
    return false;
}

}  // namespace

bool PrivateXServer::start(const char* screen)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);

    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Unlike the read end, the write end is not close-on-exec, so Xvfb inherits it under this
        // same number.
        const std::string fd = std::to_string(fds[1]);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-noreset",
                 "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Stored before the wait, so the destructor also ends a server that never got ready. The write
    // end is closed next, since the read could otherwise never reach end of file.
    m_pid = pid;
    ::close(fds[1]);
    std::string number;
    const bool ready = readDisplayNumber(fds[0], number);
    ::close(fds[0]);
    if (!ready)
        return false;
    const std::string display = ":" + number;
    ::setenv("DISPLAY", display.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    return true;
}

PrivateXServer::~PrivateXServer()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}
