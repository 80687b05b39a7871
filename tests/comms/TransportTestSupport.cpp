/*
 * Gives tests a byte-level TCP peer on loopback, a thread-safe record of send completions, and
 * helpers for framing and waiting. RawClient holds one blocking socket from construction to
 * destruction; its reads poll first, so a silent peer cannot hold them past their deadline.
 * Completions is filled through done on whichever thread reports a send, while a test blocks in
 * waitFor, and one mutex guards both of its vectors.
 */
#include "comms/TransportTestSupport.h"

#include "comms/MessageContainer.h"
#include "support/Wait.h"

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr auto kWaitInterval = std::chrono::milliseconds(5);

}  // namespace

RawClient::RawClient()
{
    socketFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

RawClient::RawClient(std::uint16_t port) : RawClient()
{
    connectTo(port);
}

RawClient::~RawClient()
{
    if (socketFd >= 0)
        ::close(socketFd);
}

bool RawClient::connectTo(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool RawClient::send(const Bytes& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test process. A short write resumes at its offset: if 4000 of
        // 10000 bytes are taken, the next call offers the remaining 6000.
        const ssize_t n = ::send(socketFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

Bytes RawClient::receive(std::size_t count, int timeoutMs)
{
    Bytes bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (bytes.size() < count) {
        // Recomputed each round so that partial reads and interrupted polls do not extend the
        // wait: with a 1000 ms limit and 300 ms spent, poll gets at most 700.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            break;
        pollfd fd{socketFd, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left)) <= 0)
            continue;
        std::uint8_t buffer[4096];
        // Capping the read leaves bytes beyond count in the socket for the next call: for a count
        // of 5000, after 4096 bytes at most 904 are requested.
        const ssize_t n =
            ::recv(socketFd, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

bool RawClient::closedByPeer(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return false;
        pollfd fd{socketFd, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left)) <= 0)
            continue;
        std::uint8_t buffer[256];
        // Pending data is read and discarded, because the end of the stream shows only after the
        // bytes before it.
        const ssize_t n = ::recv(socketFd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return true;
    }
}

void Completions::done(int status, void* user)
{
    auto* self = static_cast<Completions*>(user);
    std::lock_guard<std::mutex> guard(self->lock);
    // Both vectors grow under one lock, so the same index in each refers to the same completion.
    self->statuses.push_back(status);
    self->threadIds.push_back(std::this_thread::get_id());
    self->changed.notify_all();
}

std::vector<int> Completions::waitFor(std::size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock);
    // The predicate also covers completions that arrived before the call. On a time-out the result
    // simply holds fewer than n.
    changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                     [&] { return statuses.size() >= n; });
    return statuses;
}

std::size_t Completions::count()
{
    std::lock_guard<std::mutex> guard(lock);
    return statuses.size();
}

std::vector<std::thread::id> Completions::threads()
{
    std::lock_guard<std::mutex> guard(lock);
    return threadIds;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    return tqtest::waitUntil(condition, std::chrono::milliseconds(timeoutMs), kWaitInterval);
}

Bytes frameOf(const std::vector<std::string>& parts)
{
    comms::MessagePtr msg(message_create());
    for (const std::string& part : parts)
        message_add_part(msg.get(), static_cast<std::uint32_t>(part.size()), part.data());
    const message_buffer_s frame = message_serialize(msg.get());
    return Bytes(frame.buffer.get(), frame.buffer.get() + frame.length);
}
