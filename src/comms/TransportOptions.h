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
// Accepting after running out of descriptors pauses this long, twice as long after each
// further shortage in a row up to the longest pause, and goes back to the first after
// an accept succeeds.
constexpr std::uint32_t kAcceptPauseMs = 50;
constexpr std::uint32_t kAcceptPauseMaxMs = 1000;
// A connection that sends no frame for this long is closed (a peer keeps its pooled
// connections and reconnects when it finds one closed).
constexpr std::uint32_t kIncomingIdleTimeoutMs = 90000;
// Accepted connections held open at most; beyond it the one idle longest is closed.
// The hub keeps a few; with the outgoing side's limits the transport holds about 120
// descriptors at most, far below the 1,024 a process gets by default, so that the
// capture (the X connection, the image files) always finds descriptors free.
constexpr std::size_t kMaxIncomingConnections = 64;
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
    std::uint32_t acceptPauseMaxMs = kAcceptPauseMaxMs;
    std::uint32_t incomingIdleTimeoutMs = kIncomingIdleTimeoutMs;
    std::size_t maxIncomingConnections = kMaxIncomingConnections;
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
    // effective user are served. Null: the kernel's socket tables. Asked on a thread of
    // the transport's own beside the Comm thread: a walk of the tables can take seconds
    // on a busy machine.
    std::shared_ptr<const platform::PeerSocketOwner> peerSocketOwner;
};

}  // namespace comms
