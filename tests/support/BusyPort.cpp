/*
 * Holds a loopback port by listening on it without ever accepting. Both constructors get their
 * socket from one helper, which either returns a listening descriptor or throws, and the
 * destructor closes it to free the port.
 */
#include "support/BusyPort.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tqtest {

namespace {

// A socket listening on 127.0.0.1:port (0: any free port) with room for `backlog`
// connections nobody accepts; throws when it cannot.
int listenOnLoopback(std::uint16_t port, int backlog)
{
    // Close-on-exec keeps programs started by the test from inheriting the socket and holding the
    // port after the object has gone.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("BusyPort: no socket");
    if (port != 0) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw std::runtime_error("BusyPort: cannot listen on port " + std::to_string(port) + ": " +
                                 std::strerror(error));
    }
    return fd;
}

}  // namespace

BusyPort::BusyPort() : m_fd(listenOnLoopback(0, 1))
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // Port 0 let the system choose, so the number has to be asked for. A throwing constructor runs
    // no destructor, hence the close here.
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_fd);
        throw std::runtime_error("BusyPort: cannot listen");
    }
    m_port = ntohs(address.sin_port);
}

BusyPort::BusyPort(std::uint16_t port) : m_fd(listenOnLoopback(port, 4)), m_port(port) {}

BusyPort::~BusyPort()
{
    ::close(m_fd);
}

}  // namespace tqtest
