#pragma once

// Who owns the other end of a local TCP connection.
//
// A loopback service accepts connections from every process of the machine. To serve
// only the processes of its own user it looks up the peer's socket in the kernel's
// socket table: the entry whose local end is the peer's address and port and whose
// remote end is ours carries the uid of the peer socket's owner. It does so only while
// a process holds that socket: once the peer has closed it (FIN-WAIT, TIME-WAIT) the
// kernel lists it with uid 0 and no inode, which says nothing about who sent what came
// before. Only an established entry that names its socket's inode tells the owner.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

namespace platform {

// One end of a TCP connection. IPv4 addresses are kept IPv4-mapped (::ffff:a.b.c.d),
// so that an IPv4 peer matches whether the kernel lists it in tcp or in tcp6.
struct TcpEndpoint {
    std::array<std::uint8_t, 16> address{};  // network byte order
    std::uint16_t port = 0;

    // a.b.c.d given as its four bytes in network order (127.0.0.1 -> {127, 0, 0, 1}).
    static TcpEndpoint ipv4(const std::array<std::uint8_t, 4>& bytes, std::uint16_t port);
    static TcpEndpoint ipv6(const std::array<std::uint8_t, 16>& bytes, std::uint16_t port);

    bool operator==(const TcpEndpoint& other) const
    {
        return address == other.address && port == other.port;
    }
};

class PeerSocketOwner {
public:
    virtual ~PeerSocketOwner();

    // The uid owning the socket whose local end is peerEnd and whose remote end is
    // ourEnd (the far side of a connection we hold), read from an established entry;
    // nothing when the owner is unknown: no such socket is listed, the peer has closed
    // it already, or the tables cannot be read. Safe to call from any thread.
    virtual std::optional<uid_t> ownerOf(const TcpEndpoint& peerEnd,
                                         const TcpEndpoint& ourEnd) const = 0;
};

// The kernel's socket table, asked for exactly the one socket through sock_diag
// netlink (a hash lookup, however many sockets the system has); where that interface
// cannot be used, the text tables /proc/net/tcp and /proc/net/tcp6.
std::shared_ptr<const PeerSocketOwner> makeSystemPeerSocketOwner();

// The text tables alone: <procNetDir>/tcp and <procNetDir>/tcp6 (tests point it at
// files of their own). Reading them costs time in proportion to all sockets listed.
std::shared_ptr<const PeerSocketOwner> makeProcNetPeerSocketOwner(
    const std::string& procNetDir = "/proc/net");

// One line of such a table: the local and remote end, the uid, and whether the entry
// is established with a socket a process still holds (state 01, an inode other than 0),
// the only case in which the uid is the owner's. False for the heading line and
// anything else that is not a socket entry.
bool parseProcNetTcpLine(const std::string& line, TcpEndpoint* local, TcpEndpoint* remote,
                         uid_t* uid, bool* established);

}  // namespace platform
