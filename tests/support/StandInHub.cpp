/*
 * Starts a Python script as a child process and talks to it over two pipes, one JSON object per
 * line in each direction. The constructor waits for the script's "ready" line, which also tells
 * the port. After that each public request goes through command(), which writes one line and takes
 * the next line read as its answer, so calls must not overlap. readLine() keeps surplus bytes in
 * pending for the next call.
 */
#include "support/StandInHub.h"

#include <QJsonDocument>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tqtest {

namespace {

const char* const kScript = TQ_SOURCE_DIR "/tests/comms/stand_in_hub.py";

// Resetting to -1 makes a second call harmless; otherwise it could close a descriptor that has
// since been reused.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}  // namespace

StandInHub::StandInHub() : StandInHub(Options()) {}

StandInHub::StandInHub(const Options& options)
{
    int in[2];
    int out[2];
    // With O_CLOEXEC the child keeps only the copies made as 0 and 1. If it inherited in[1] as
    // well, it would hold its own input open and never see its end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);

    std::vector<std::string> args = {TQ_PYTHON, kScript};
    if (options.port != 0) {
        args.push_back("--port");
        args.push_back(std::to_string(options.port));
    }
    if (!options.listen)
        args.push_back("--no-listen");
    // The pointers lead into the strings of args, which must not change or go before the spawn.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // posix_spawn returns the error number itself, hence strerror(rc) below and not errno.
    const int rc = posix_spawn(&child, TQ_PYTHON, &actions, nullptr, argv.data(), environ);
    // The parent then closes the child's ends. If it kept out[1], read() would not report the end
    // of output once the child is gone.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toHub = in[1];
    fromHub = out[0];
    if (rc != 0) {
        closeFd(toHub);
        closeFd(fromHub);
        throw std::runtime_error(std::string("cannot start the stand-in hub: ") +
                                 std::strerror(rc));
    }
    const QJsonObject ready =
        QJsonDocument::fromJson(QByteArray::fromStdString(readLine(15000))).object();
    // Text that is not a JSON object parses to an empty object, so it fails this test too.
    if (ready.value("event").toString() != "ready")
        throw std::runtime_error("stand-in hub did not start");
    // Without a --port argument this is how the caller learns the port.
    hubPort = static_cast<std::uint16_t>(ready.value("port").toInt());
}

StandInHub::~StandInHub()
{
    // End of its standard input ends the hub; it gets a moment before it is killed.
    closeFd(toHub);
    // 200 rounds of 10 ms give the hub about two seconds; waitpid also reaps it, so no zombie is
    // left.
    for (int i = 0; i < 200 && child > 0; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child) {
            child = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    // Closed last, so the hub can still write while it shuts down.
    closeFd(fromHub);
}

std::string StandInHub::readLine(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Looked at before the clock, so a line already received is returned even when no time is
        // left. If one read brings "a\nb\nc", this call returns "a", the next returns "b" without
        // reading, and "c" waits for its newline.
        const std::size_t newline = pending.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            return line;
        }
        // Worked out anew each round, so partial lines and interrupted calls do not extend the
        // limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            throw std::runtime_error("stand-in hub did not answer in time");
        pollfd fd{fromHub, POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char buffer[65536];
        const ssize_t n = ::read(fromHub, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the hub closed its output; an unfinished line in pending is then not
        // returned.
        if (n <= 0)
            throw std::runtime_error("stand-in hub ended");
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

QJsonObject StandInHub::command(const QJsonObject& request, int timeoutMs, bool allowError)
{
    // Compact JSON escapes line breaks inside strings, so the only newline is the one that ends
    // the request.
    const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + "\n";
    const char* data = line.constData();
    std::size_t left = static_cast<std::size_t>(line.size());
    // A pipe may take only part of the data, so the rest is sent in further rounds.
    while (left > 0) {
        const ssize_t n = ::write(toHub, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("cannot write to the stand-in hub");
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    const QJsonObject reply =
        QJsonDocument::fromJson(QByteArray::fromStdString(readLine(timeoutMs))).object();
    // A reply without "ok", or one that was no JSON object, counts as an error as well.
    if (!allowError && !reply.value("ok").toBool())
        throw std::runtime_error("stand-in hub: " + reply.value("error").toString().toStdString());
    return reply;
}

QJsonArray StandInHub::waitFrames(int count, std::optional<int> type, int since, int timeoutMs)
{
    QJsonObject request{
        {"cmd", "wait_frames"}, {"count", count}, {"since", since}, {"timeout_ms", timeoutMs}};
    if (type)
        request.insert("type", *type);
    // The hub is given timeoutMs for its own wait, and the reply gets 15 seconds more: 5000
    // becomes 20000 here. Errors are let through, so the result is whatever frames the reply
    // holds, possibly none.
    return command(request, timeoutMs + 15000, true).value("frames").toArray();
}

QJsonArray StandInHub::frames(std::optional<int> type, int since)
{
    QJsonObject request{{"cmd", "frames"}, {"since", since}};
    if (type)
        request.insert("type", *type);
    return command(request).value("frames").toArray();
}

QJsonArray StandInHub::nodes()
{
    return command(QJsonObject{{"cmd", "nodes"}}).value("nodes").toArray();
}

QJsonObject StandInHub::stats()
{
    return command(QJsonObject{{"cmd", "stats"}});
}

void StandInHub::setMode(const std::string& mode, int token, int delayMs, std::optional<int> count)
{
    QJsonObject request{{"cmd", "set_mode"},
                        {"mode", QString::fromStdString(mode)},
                        {"token", token},
                        {"delay_ms", delayMs}};
    // Left out of the request when not given, so the choice stays with the hub.
    if (count)
        request.insert("count", *count);
    command(request);
}

void StandInHub::listen()
{
    // Uses the port reported at the start, so clients find the hub where it was before.
    command(QJsonObject{{"cmd", "listen"}, {"port", hubPort}});
}

void StandInHub::stopListening(bool drop)
{
    command(QJsonObject{{"cmd", "stop_listening"}, {"drop", drop}});
}

// Taken by value, since "cmd" is inserted here and replaces one the caller may have set.
QJsonObject StandInHub::inject(QJsonObject request)
{
    request.insert("cmd", "inject");
    // 5000 applies when the request names no timeout or one that is not a number; it sets only the
    // wait here and is not sent.
    const int timeoutMs = request.value("timeout_ms").toInt(5000);
    return command(request, timeoutMs + 15000);
}

}  // namespace tqtest
