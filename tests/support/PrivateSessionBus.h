#pragma once

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <chrono>
#include <memory>
#include <string>

namespace tqtest {

// A D-Bus session bus of the test's own: a dbus-daemon that listens in a folder of its
// own and activates no services, so that nothing but what the test starts (no real
// desktop portal) answers on it. Stopped when the object goes. Throws std::runtime_error
// when the daemon does not come up.
class PrivateSessionBus {
public:
    static constexpr std::chrono::milliseconds kStartTimeout{10000};

    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // The address clients connect to (DBUS_SESSION_BUS_ADDRESS's form).
    const std::string& address() const { return m_address; }
    // DBUS_SESSION_BUS_ADDRESS for a child.
    Environment environment() const { return {{"DBUS_SESSION_BUS_ADDRESS", m_address}}; }

private:
    TempDir m_dir{"tq-bus"};
    std::unique_ptr<ChildProcess> m_daemon;
    std::string m_address;
};

}  // namespace tqtest
