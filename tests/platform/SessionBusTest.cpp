// The session-bus check that keeps the D-Bus library from launching a bus of its own.
#include "platform/x11/SessionBus.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

using namespace tqtest;

namespace {

// A listening Unix socket at path for the life of the object.
class UnixSocket {
public:
    // A failure does not throw. It leaves bound() false, which the test asserts on.
    explicit UnixSocket(const std::string& path) : m_fd(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the array holds, so the zeroed last byte still ends
        // the string.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // The steps run in order and stop at the first failure, so m_bound is true only for a
        // socket that really listens.
        m_bound = m_fd >= 0 &&
                  ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                  ::listen(m_fd, 1) == 0;
    }
    ~UnixSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice. The test therefore builds the object in place
    // with emplace.
    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;
    bool bound() const { return m_bound; }

private:
    int m_fd;
    bool m_bound = false;
};

enum class RuntimeFolder { Unset, Empty, WithBusSocket, WithBusFile };

// For address, nullopt stands for an unset variable and an empty string for one that is set but
// empty. present is the expected answer.
struct BusCase {
    const char* name;
    std::optional<std::string> address;
    RuntimeFolder runtime;
    bool present;
};

void PrintTo(const BusCase& c, std::ostream* os)
{
    *os << c.name;
}

// Nothing here creates the socket of the first row: an address that is given counts as a bus by
// itself. Without one, the entry named bus must be a socket, not just exist.
const BusCase kCases[] = {
    {"address_given", std::string("unix:path=/run/user/1000/bus"), RuntimeFolder::Unset, true},
    {"empty_address_and_no_runtime_folder", std::string(), RuntimeFolder::Unset, false},
    {"no_address_and_no_runtime_folder", std::nullopt, RuntimeFolder::Unset, false},
    {"no_address_and_no_socket", std::nullopt, RuntimeFolder::Empty, false},
    {"no_address_and_the_user_bus_socket", std::nullopt, RuntimeFolder::WithBusSocket, true},
    {"no_address_and_a_plain_file_named_bus", std::nullopt, RuntimeFolder::WithBusFile, false},
};

class SessionBusCase : public ::testing::TestWithParam<BusCase> {};

TEST_P(SessionBusCase, AutolaunchIsDisabledOnlyWithoutABus)
{
    const BusCase& c = GetParam();
    // Declared before the socket, so the socket is closed before the folder object goes.
    TempDir runtime;
    std::optional<UnixSocket> socket;
    if (c.runtime == RuntimeFolder::WithBusSocket) {
        socket.emplace(runtime.file("bus"));
        ASSERT_TRUE(socket->bound());
    }
    if (c.runtime == RuntimeFolder::WithBusFile) {
        ASSERT_EQ(std::system(("touch " + runtime.file("bus")).c_str()), 0);
    }
    // The folder exists in every case. Only the variable decides whether the check can find it.
    const std::optional<std::string> runtimeValue =
        c.runtime == RuntimeFolder::Unset ? std::nullopt
                                          : std::optional<std::string>(runtime.path());
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address);
    ScopedEnv runtimeFolder("XDG_RUNTIME_DIR", runtimeValue);

    // Asked first, because the next call may set the address variable and so change the answer.
    EXPECT_EQ(SessionBus::present(), c.present);
    EXPECT_EQ(SessionBus::disableAutolaunchWhenAbsent(), !c.present);
    const char* after = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (c.present) {
        // With a bus present the variable must stay as it was, and unset must stay unset, as in
        // the row with the user bus socket.
        EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, c.address);
    } else {
        ASSERT_NE(after, nullptr);
        // With an address set, the D-Bus library does not fall back to autolaunch.
        EXPECT_STREQ(after, "disabled:");
    }
}

INSTANTIATE_TEST_SUITE_P(Buses, SessionBusCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
