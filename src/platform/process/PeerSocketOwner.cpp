#include "platform/process/PeerSocketOwner.h"

#include "platform/process/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform {

namespace {

// Column positions of a socket entry: "sl local rem st tx:rx tr:when retrnsmt uid ...".
constexpr std::size_t kLocalColumn = 1;
constexpr std::size_t kRemoteColumn = 2;
constexpr std::size_t kStateColumn = 3;
constexpr std::size_t kUidColumn = 7;
constexpr std::size_t kInodeColumn = 9;
// The kernel's TCP_ESTABLISHED, as the tables print it and as sock_diag reports it.
constexpr std::uint8_t kStateEstablished = 1;
constexpr std::size_t kIpv4HexDigits = 8;
constexpr std::size_t kIpv6HexDigits = 32;

bool parseHex(const std::string& text, std::uint64_t limit, std::uint64_t* value)
{
    if (text.empty() || text.size() > 16)
        return false;
    std::uint64_t result = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        result = result << 4 | static_cast<std::uint64_t>(digit);
    }
    if (result > limit)
        return false;
    *value = result;
    return true;
}

// The kernel prints each 32-bit word of an address as the integer it holds in memory
// (network byte order read as a host integer), so writing it back in host order gives
// the address bytes again.
bool parseAddressWords(const std::string& hex, std::uint8_t* out)
{
    for (std::size_t word = 0; word < hex.size() / 8; ++word) {
        std::uint64_t value = 0;
        if (!parseHex(hex.substr(word * 8, 8), 0xFFFFFFFFu, &value))
            return false;
        const auto host = static_cast<std::uint32_t>(value);
        std::memcpy(out + word * 4, &host, 4);
    }
    return true;
}

// "0100007F:1F90" (tcp) or 32 hex digits and a port (tcp6).
bool parseEndpoint(const std::string& text, TcpEndpoint* endpoint)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string address = text.substr(0, colon);
    std::uint64_t port = 0;
    if (!parseHex(text.substr(colon + 1), 0xFFFF, &port))
        return false;
    if (address.size() == kIpv4HexDigits) {
        std::array<std::uint8_t, 4> bytes{};
        if (!parseAddressWords(address, bytes.data()))
            return false;
        *endpoint = TcpEndpoint::ipv4(bytes, static_cast<std::uint16_t>(port));
        return true;
    }
    if (address.size() == kIpv6HexDigits) {
        std::array<std::uint8_t, 16> bytes{};
        if (!parseAddressWords(address, bytes.data()))
            return false;
        *endpoint = TcpEndpoint::ipv6(bytes, static_cast<std::uint16_t>(port));
        return true;
    }
    return false;
}

class ProcNetPeerSocketOwner : public PeerSocketOwner {
public:
    explicit ProcNetPeerSocketOwner(std::string dir) : procNetDir(std::move(dir)) {}

    std::optional<uid_t> ownerOf(const TcpEndpoint& peerEnd,
                                 const TcpEndpoint& ourEnd) const override
    {
        for (const char* table : {"/tcp", "/tcp6"}) {
            if (auto uid = findIn(procNetDir + table, peerEnd, ourEnd))
                return uid;
        }
        return std::nullopt;
    }

private:
    static std::optional<uid_t> findIn(const std::string& path, const TcpEndpoint& peerEnd,
                                       const TcpEndpoint& ourEnd)
    {
        // The same ends may be listed twice (a closed connection's TIME-WAIT entry and
        // the new one on the same ports): the established entry decides.
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            TcpEndpoint local;
            TcpEndpoint remote;
            uid_t uid = 0;
            bool established = false;
            if (parseProcNetTcpLine(line, &local, &remote, &uid, &established) && established &&
                local == peerEnd && remote == ourEnd)
                return uid;
        }
        return std::nullopt;
    }

    std::string procNetDir;
};

bool isIpv4Mapped(const TcpEndpoint& endpoint)
{
    static const std::uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(endpoint.address.data(), prefix, sizeof prefix) == 0;
}

// A netlink socket of the sock_diag family; invalid when there is none.
FileDescriptor openDiagSocket()
{
    FileDescriptor socket(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!socket.isValid())
        return socket;
    // The kernel answers at once; the time-out only guards against the unforeseen.
    timeval timeout{1, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return socket;
}

// Unowned: the socket is listed but no process holds it any more (the peer has closed
// it), so its uid is not its owner's.
enum class DiagResult { Found, Unowned, NotFound, Unavailable };

// One exact lookup of the TCP socket with the given local and remote end.
DiagResult diagLookup(int family, const TcpEndpoint& local, const TcpEndpoint& remote, uid_t* uid)
{
    const FileDescriptor socket = openDiagSocket();
    if (!socket.isValid())
        return DiagResult::Unavailable;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = static_cast<std::uint8_t>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(local.port);
    message.request.id.idiag_dport = htons(remote.port);
    const std::size_t offset = family == AF_INET ? 12 : 0;
    const std::size_t length = family == AF_INET ? 4 : 16;
    std::memcpy(message.request.id.idiag_src, local.address.data() + offset, length);
    std::memcpy(message.request.id.idiag_dst, remote.address.data() + offset, length);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0)
        return DiagResult::Unavailable;
    alignas(nlmsghdr) char reply[8192];
    const ssize_t received = ::recv(socket.get(), reply, sizeof reply, 0);
    if (received < static_cast<ssize_t>(sizeof(nlmsghdr)))
        return DiagResult::Unavailable;
    const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
    if (!NLMSG_OK(header, static_cast<unsigned>(received)))
        return DiagResult::Unavailable;
    if (header->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
        return error->error == -ENOENT ? DiagResult::NotFound : DiagResult::Unavailable;
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return DiagResult::Unavailable;
    // The kernel's lookup falls back to a listening socket on the local end; only the
    // socket with both ends as asked is the peer's.
    const auto* entry = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    const inet_diag_sockid& id = entry->id;
    if (id.idiag_sport != message.request.id.idiag_sport ||
        id.idiag_dport != message.request.id.idiag_dport ||
        std::memcmp(id.idiag_src, message.request.id.idiag_src, length) != 0 ||
        std::memcmp(id.idiag_dst, message.request.id.idiag_dst, length) != 0)
        return DiagResult::NotFound;
    if (entry->idiag_state != kStateEstablished || entry->idiag_inode == 0)
        return DiagResult::Unowned;
    *uid = entry->idiag_uid;
    return DiagResult::Found;
}

class SystemPeerSocketOwner : public PeerSocketOwner {
public:
    std::optional<uid_t> ownerOf(const TcpEndpoint& peerEnd,
                                 const TcpEndpoint& ourEnd) const override
    {
        // An IPv4 peer's socket is listed as IPv4, or IPv4-mapped when it is an IPv6
        // socket that connected to an IPv4 address.
        bool unavailable = false;
        for (int family : {AF_INET, AF_INET6}) {
            if (family == AF_INET && !(isIpv4Mapped(peerEnd) && isIpv4Mapped(ourEnd)))
                continue;
            uid_t uid = 0;
            const DiagResult result = diagLookup(family, peerEnd, ourEnd, &uid);
            if (result == DiagResult::Found)
                return uid;
            if (result == DiagResult::Unowned)
                return std::nullopt;
            unavailable = unavailable || result == DiagResult::Unavailable;
        }
        if (unavailable)
            return tables.ownerOf(peerEnd, ourEnd);
        return std::nullopt;
    }

private:
    ProcNetPeerSocketOwner tables{"/proc/net"};
};

}  // namespace

TcpEndpoint TcpEndpoint::ipv4(const std::array<std::uint8_t, 4>& bytes, std::uint16_t port)
{
    TcpEndpoint endpoint;
    endpoint.address[10] = 0xFF;
    endpoint.address[11] = 0xFF;
    std::memcpy(endpoint.address.data() + 12, bytes.data(), 4);
    endpoint.port = port;
    return endpoint;
}

TcpEndpoint TcpEndpoint::ipv6(const std::array<std::uint8_t, 16>& bytes, std::uint16_t port)
{
    TcpEndpoint endpoint;
    endpoint.address = bytes;
    endpoint.port = port;
    return endpoint;
}

PeerSocketOwner::~PeerSocketOwner() = default;

std::shared_ptr<const PeerSocketOwner> makeSystemPeerSocketOwner()
{
    return std::make_shared<SystemPeerSocketOwner>();
}

std::shared_ptr<const PeerSocketOwner> makeProcNetPeerSocketOwner(const std::string& procNetDir)
{
    return std::make_shared<ProcNetPeerSocketOwner>(procNetDir);
}

bool parseProcNetTcpLine(const std::string& line, TcpEndpoint* local, TcpEndpoint* remote,
                         uid_t* uid, bool* established)
{
    // Split on blanks without building a stream: the tables can hold thousands of
    // entries and are read on every accepted connection.
    std::array<std::string, kInodeColumn + 1> columns;
    std::size_t count = 0;
    std::size_t at = 0;
    while (count < columns.size()) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string::npos)
            break;
        const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
        columns[count++] = line.substr(at, end - at);
        at = end;
    }
    if (count < columns.size() || columns[0].back() != ':')
        return false;
    if (!parseEndpoint(columns[kLocalColumn], local) ||
        !parseEndpoint(columns[kRemoteColumn], remote))
        return false;
    // The uid column is decimal.
    const std::string& owner = columns[kUidColumn];
    if (owner.size() > 10 || owner.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const std::uint64_t value = std::stoull(owner);
    if (value > 0xFFFFFFFFu)
        return false;
    // The state is hexadecimal, the inode decimal.
    std::uint64_t state = 0;
    const std::string& inode = columns[kInodeColumn];
    if (!parseHex(columns[kStateColumn], 0xFF, &state) || inode.size() > 20 ||
        inode.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *uid = static_cast<uid_t>(value);
    *established = state == kStateEstablished && inode.find_first_not_of('0') != std::string::npos;
    return true;
}

}  // namespace platform
