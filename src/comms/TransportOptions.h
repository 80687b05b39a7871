#pragma once

// Time-outs, retry counts and limits of the hub link's transport. The defaults are the
// values the hub link works with; tests pass shorter ones.

#include <cstdint>
#include <memory>

namespace platform {
class PeerSocketOwner;
}

namespace comms {

// Incoming side.
constexpr std::uint32_t kIncomingTimeoutMs = 90000;  // complete header to written token
constexpr std::uint32_t kListenerRetryMs = 50;  // a listener that cannot be re-created
constexpr std::uint32_t kAcceptPauseMs = 50;  // accept again after running out of descriptors
// The largest frame a receiver accepts, checked before anything is allocated. Every
// frame of this system is well below a few kilobytes.
constexpr std::uint32_t kMaxIncomingFrameSize = 64 * 1024;

// Outgoing side.
constexpr std::uint32_t kConnectTimeoutMs = 10000;
constexpr std::uint32_t kSendTimeoutMs = 60000;
constexpr std::uint32_t kTokenTimeoutMs = 90000;
constexpr int kSendRetries = 5;  // after the first attempt
constexpr std::size_t kMaxActiveConnections = 26;  // further sends wait in a queue
constexpr std::size_t kMaxPooledConnections = 25;  // idle connections over all ports
constexpr std::size_t kMaxPooledConnectionsPerPort = 4;
// After a step that expects an answer within microseconds (the token of a frame just
// written, the next frame on a connection just answered, the next send after a
// completion) the Comm thread polls this long before it sleeps in the reactor: waking a
// sleeping thread costs more than the whole exchange on loopback.
constexpr std::uint32_t kCommPollUs = 200;
// A failure that repeats unchanged is logged again at most this often, with its count.
constexpr std::uint32_t kRepeatedFailureReportMs = 60000;

struct TransportOptions {
    std::uint32_t incomingTimeoutMs = kIncomingTimeoutMs;
    std::uint32_t listenerRetryMs = kListenerRetryMs;
    std::uint32_t acceptPauseMs = kAcceptPauseMs;
    std::uint32_t maxIncomingFrameSize = kMaxIncomingFrameSize;

    std::uint32_t connectTimeoutMs = kConnectTimeoutMs;
    std::uint32_t sendTimeoutMs = kSendTimeoutMs;
    std::uint32_t tokenTimeoutMs = kTokenTimeoutMs;
    int sendRetries = kSendRetries;
    std::size_t maxActiveConnections = kMaxActiveConnections;
    std::size_t maxPooledConnections = kMaxPooledConnections;
    std::size_t maxPooledConnectionsPerPort = kMaxPooledConnectionsPerPort;
    std::uint32_t repeatedFailureReportMs = kRepeatedFailureReportMs;
    std::uint32_t commPollUs = kCommPollUs;

    // Decides who may talk to the listener: only sockets owned by this process's
    // effective user are served. Null: the kernel's socket tables.
    std::shared_ptr<const platform::PeerSocketOwner> peerSocketOwner;
};

}  // namespace comms
