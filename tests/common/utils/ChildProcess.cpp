/*
 * Starts a program with pipes on its standard input and output, feeds and drains both from one
 * poll loop, then reaps the child and returns its output with its exit status. The loop ends when
 * the read end of the output pipe is closed, on end of file or a read error, and only then is the
 * child waited for. A program that cannot be started gives the default result, exit status -1 and
 * no output. Two small helpers turn bytes into hex text and back.
 */
#include "ChildProcess.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

extern char** environ;

namespace {

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe()
    {
        // O_CLOEXEC keeps the original descriptors out of the child, whose copies at 0 and 1 lose
        // the flag through dup2. If it inherited in.fds[1], it would never see the end of its own
        // input.
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
    }
    ~Pipe() { closeBoth(); }
    void close(int i)
    {
        if (fds[i] >= 0)
            ::close(fds[i]);
        fds[i] = -1;
    }
    void closeBoth()
    {
        close(0);
        close(1);
    }
};

}  // namespace

ChildResult runChild(const std::vector<std::string>& arguments, const std::string& input)
{
    // A child that exits before reading all its input must not kill the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    Pipe in;
    Pipe out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.fds[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.fds[1], 1);
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {};
    // The child's ends must be closed here too: while out.fds[1] stays open in this process, read
    // never reports end of file.
    in.close(0);
    out.close(1);

    ChildResult result;
    std::size_t written = 0;
    // Write and read together so that neither side can fill a pipe and wait for the other.
    while (out.fds[0] >= 0) {
        pollfd fds[2] = {{out.fds[0], POLLIN, 0}, {in.fds[1], POLLOUT, 0}};
        if (written == input.size())
            in.close(1);
        const nfds_t count = in.fds[1] >= 0 ? 2 : 1;
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = ::write(in.fds[1], input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            else
                written = input.size();
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[4096];
            const ssize_t n = ::read(out.fds[0], buffer, sizeof buffer);
            if (n <= 0)
                out.close(0);
            else
                result.output.append(buffer, static_cast<std::size_t>(n));
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string toHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

std::string fromHex(const std::string& hex)
{
    std::string bytes;
    // An odd last digit is dropped: "0aff1" gives the two bytes 0a and ff.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}
