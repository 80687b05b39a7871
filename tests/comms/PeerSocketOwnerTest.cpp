// Looking up the owner of the far end of a local TCP connection in the kernel's tables.

#include "platform/process/PeerSocketOwner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using platform::TcpEndpoint;

namespace {

// Closes its descriptor at the end of the scope, so an ASSERT that returns early from a test leaks
// nothing. A negative value, as a failed socket or accept returns, is skipped. A copy would close
// the same descriptor a second time.
struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Gives the port in host byte order; if the call fails, the zeroed address makes the result 0.
std::uint16_t portOf(int fd, bool peer)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (peer)
        getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size);
    else
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

TcpEndpoint loopback(std::uint16_t port)
{
    return TcpEndpoint::ipv4({127, 0, 0, 1}, port);
}

// A real connection over 127.0.0.1: a listener at a port the system picks, a client
// connected to it and the listener's end of the connection.
struct LoopbackConnection {
    Fd listener{::socket(AF_INET, SOCK_STREAM, 0)};
    Fd client{::socket(AF_INET, SOCK_STREAM, 0)};
    Fd accepted{-1};
};

void connectOverLoopback(LoopbackConnection& c)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(c.listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(c.listener.fd, 1), 0);
    address.sin_port = htons(portOf(c.listener.fd, false));
    ASSERT_EQ(::connect(c.client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    c.accepted.fd = ::accept(c.listener.fd, nullptr, nullptr);
    ASSERT_GE(c.accepted.fd, 0);
}

}  // namespace

TEST(PeerSocketOwner, BothLookupsFindTheOwnerOfARealConnectionsFarEnd)
{
    LoopbackConnection connection;
    ASSERT_NO_FATAL_FAILURE(connectOverLoopback(connection));

    // Seen from the accepted socket: the peer is the client's end.
    const TcpEndpoint peer = loopback(portOf(connection.accepted.fd, true));
    const TcpEndpoint ours = loopback(portOf(connection.accepted.fd, false));
    for (const auto& owner :
         {platform::makeSystemPeerSocketOwner(), platform::makeProcNetPeerSocketOwner()}) {
        EXPECT_EQ(owner->ownerOf(peer, ours), geteuid());
        // Our own end is not the far end of this connection, and a connection that does
        // not exist has no owner.
        EXPECT_EQ(owner->ownerOf(ours, loopback(1)), std::nullopt);
        EXPECT_EQ(owner->ownerOf(loopback(1), ours), std::nullopt);
    }
}

// Once the client has closed its end, the kernel still lists it for a while (FIN-WAIT-2,
// then TIME-WAIT) but with uid 0 and no inode: its owner is unknown, not root.
TEST(PeerSocketOwner, APeerThatHasClosedItsEndHasNoKnownOwner)
{
    LoopbackConnection connection;
    ASSERT_NO_FATAL_FAILURE(connectOverLoopback(connection));
    ASSERT_EQ(::send(connection.client.fd, "frame", 5, 0), 5);
    const TcpEndpoint peer = loopback(portOf(connection.accepted.fd, true));
    const TcpEndpoint ours = loopback(portOf(connection.accepted.fd, false));
    ASSERT_EQ(platform::makeSystemPeerSocketOwner()->ownerOf(peer, ours), geteuid());

    ::close(connection.client.fd);
    connection.client.fd = -1;
    // Our end sees the end of stream once the client's FIN has arrived; the client's
    // entry is orphaned by then.
    char buffer[8];
    ASSERT_EQ(::recv(connection.accepted.fd, buffer, sizeof buffer, MSG_WAITALL), 5);
    ASSERT_EQ(::recv(connection.accepted.fd, buffer, sizeof buffer, 0), 0);
    for (const auto& owner :
         {platform::makeSystemPeerSocketOwner(), platform::makeProcNetPeerSocketOwner()})
        EXPECT_EQ(owner->ownerOf(peer, ours), std::nullopt);
}

TEST(PeerSocketOwner, ReadsIpv4AndIpv6TablesAsTheKernelWritesThem)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("peer-owner-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Addresses are 32-bit words as this (little-endian) host holds them in memory.
    std::ofstream(dir / "tcp")
        << "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
           "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000   120        0 1 1 0\n"
           "   1: 0100007F:C350 0100007F:1F90 06 00000000:00000000 03:00001741 00000000     0        0 0 3 0\n"
           "   2: 0100007F:C350 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 2 1 0\n"
           "   3: 0100007F:C351 0100007F:1F90 05 00000000:00000000 03:00001741 00000000     0        0 0 3 0\n"
           "   4: 0100007F:C352 0100007F:1F90 01 00000000:00000000 00:00000000 00000000     0        0 0 3 0\n";
    std::ofstream(dir / "tcp6")
        << "  sl  local_address                         remote_address                        st tx_queue rx_queue "
           "tr tm->when retrnsmt   uid  timeout inode\n"
           "   0: 0000000000000000FFFF00000100007F:D431 0000000000000000FFFF00000100007F:1F90 01 00000000:00000000 "
           "00:00000000 00000000  4242        0 3 1 0\n"
           "   1: 00000000000000000000000001000000:D432 00000000000000000000000001000000:1F90 01 00000000:00000000 "
           "00:00000000 00000000  77        0 4 1 0\n";
    const auto owner = platform::makeProcNetPeerSocketOwner(dir.string());
    // A TIME-WAIT entry of the same ends comes first; the established one decides.
    EXPECT_EQ(owner->ownerOf(loopback(0xC350), loopback(0x1F90)), 1000u);
    // A peer that has closed (FIN-WAIT-2), and an entry without its socket's inode: uid
    // 0 there is no owner.
    EXPECT_EQ(owner->ownerOf(loopback(0xC351), loopback(0x1F90)), std::nullopt);
    EXPECT_EQ(owner->ownerOf(loopback(0xC352), loopback(0x1F90)), std::nullopt);
    EXPECT_EQ(owner->ownerOf(loopback(0xD431), loopback(0x1F90)), 4242u);  // IPv4-mapped in tcp6
    std::array<std::uint8_t, 16> v6Loopback{};
    v6Loopback[15] = 1;
    EXPECT_EQ(owner->ownerOf(TcpEndpoint::ipv6(v6Loopback, 0xD432),
                             TcpEndpoint::ipv6(v6Loopback, 0x1F90)),
              77u);
    // The listening entry is not the far end of anything.
    EXPECT_EQ(owner->ownerOf(loopback(0x1F90), loopback(0)), std::nullopt);
    std::filesystem::remove_all(dir);

    EXPECT_EQ(platform::makeProcNetPeerSocketOwner(dir.string())
                  ->ownerOf(loopback(0xC350), loopback(0x1F90)),
              std::nullopt);
}

TEST(PeerSocketOwner, RefusesLinesThatAreNotSocketEntries)
{
    TcpEndpoint local;
    TcpEndpoint remote;
    uid_t uid = 0;
    bool established = false;
    const char* lines[] = {
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode",
        "",
        "   0: 0100007F:1F90 00000000:0000 0A",
        "   0: 0100007:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000   120        0 1",
        "   0: 0100007F:1F9G 00000000:0000 0A 00000000:00000000 00:00000000 00000000   120        0 1",
        "   0: 0100007F:11F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000   120        0 1",
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000   -1        0 1",
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000   120        0",
        "   0: 0100007F:1F90 00000000:0000 0G 00000000:00000000 00:00000000 00000000   120        0 1",
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000   120        0 x1",
    };
    for (const char* line : lines)
        EXPECT_FALSE(platform::parseProcNetTcpLine(line, &local, &remote, &uid, &established))
            << line;
    ASSERT_TRUE(platform::parseProcNetTcpLine(
        "   7: 0100007F:1F90 0200007F:0016 01 00000000:00000000 00:00000000 00000000   120        0 1",
        &local, &remote, &uid, &established));
    EXPECT_EQ(local, loopback(0x1F90));
    EXPECT_EQ(remote, TcpEndpoint::ipv4({127, 0, 0, 2}, 0x16));
    EXPECT_EQ(uid, 120u);
    EXPECT_TRUE(established);
    const std::pair<const char*, bool> states[] = {
        {"   7: 0100007F:1F90 0200007F:0016 05 00000000:00000000 00:00000000 00000000     0        0 0",
         false},
        {"   7: 0100007F:1F90 0200007F:0016 06 00000000:00000000 00:00000000 00000000     0        0 0",
         false},
        {"   7: 0100007F:1F90 0200007F:0016 08 00000000:00000000 00:00000000 00000000   120        0 5",
         false},
        {"   7: 0100007F:1F90 0200007F:0016 01 00000000:00000000 00:00000000 00000000     0        0 0",
         false},
        {"   7: 0100007F:1F90 0200007F:0016 01 00000000:00000000 00:00000000 00000000     0        0 10",
         true},
    };
    for (const auto& [line, expected] : states) {
        ASSERT_TRUE(platform::parseProcNetTcpLine(line, &local, &remote, &uid, &established))
            << line;
        EXPECT_EQ(established, expected) << line;
    }
}
