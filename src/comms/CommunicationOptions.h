#pragma once

// Intervals and limits of comms::Communication. The defaults are the values the hub link
// works with; tests pass shorter ones.

#include "comms/HubClient.h"

#include <cstddef>
#include <cstdint>

namespace comms {

constexpr std::uint32_t kConnectionPollMs = 50;  // wait_for_connection
constexpr std::uint32_t kPeerPollMs = 50;  // find_peer
constexpr std::uint32_t kPeerMaxAgeMs = 60000;  // find_peer drops older non-matching answers
// Ping answers kept for find_peer; one arrives per answer received, so without a bound
// a peer that keeps answering would grow the list without end. The newest are kept.
constexpr std::size_t kMaxPeers = 256;

// The blocking send watches for its result this long before it sleeps on it: on loopback
// a delivery completes within tens of microseconds, sooner than a sleeping thread wakes.
constexpr std::uint32_t kSendPollUs = 200;

struct CommunicationOptions {
    std::uint32_t connectionPollMs = kConnectionPollMs;
    std::uint32_t peerPollMs = kPeerPollMs;
    std::uint32_t peerMaxAgeMs = kPeerMaxAgeMs;
    std::size_t maxPeers = kMaxPeers;
    std::uint32_t sendPollUs = kSendPollUs;
    HubClientOptions hub;
};

}  // namespace comms
