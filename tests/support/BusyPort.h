#pragma once

#include <cstdint>

namespace tqtest {

// A TCP port of 127.0.0.1 that a listening socket of the test's own holds for the life
// of the object, so that code under test finds it taken. Throws std::runtime_error when
// no socket can listen.
class BusyPort {
public:
    // Any free port, as the system gives it.
    BusyPort();
    // That port, taken over as soon as its last holder has let it go: SO_REUSEADDR lets
    // the socket listen there while connections of the earlier one still linger in
    // TIME-WAIT.
    explicit BusyPort(std::uint16_t port);
    ~BusyPort();
    BusyPort(const BusyPort&) = delete;
    BusyPort& operator=(const BusyPort&) = delete;

    std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

}  // namespace tqtest
