#pragma once

// The comm object behind a comms::CommunicationObj handle, shared by the listener,
// the incoming and the outgoing side.

#include "comms/CommunicationObj.h"
#include "comms/IncomingConnections.h"
#include "comms/OutgoingConnection.h"
#include "comms/RepeatedFailureLog.h"
#include "comms/SendRequest.h"
#include "comms/Service.h"
#include "comms/TransportOptions.h"

#include <boost/asio/ip/tcp.hpp>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace platform {
class PeerSocketOwner;
}

namespace comms {

struct comm_object_s {
    std::uint32_t owner = 0;
    // Read back from the socket after the first bind; every re-creation reuses it.
    std::uint16_t port = 0;
    ReceiveCallback callback = nullptr;
    void* user = nullptr;
    TransportOptions options;
    std::shared_ptr<const platform::PeerSocketOwner> peerSocketOwner;
    // The outgoing side's failures, each logged once per streak and then counted.
    std::unique_ptr<RepeatedFailureLog> failures;
    // The same for the listener: failed accepts and re-creations.
    std::unique_ptr<RepeatedFailureLog> listenerFailures;
    // Connections closed for the limits of the incoming side (idle too long, too many):
    // logged once, then counted.
    std::unique_ptr<RepeatedFailureLog> incomingClosures;

    std::shared_ptr<service_s> service;
    // Looks up the owners of accepted connections' peers, off the Comm thread; null when
    // its thread could not be started.
    std::unique_ptr<service_s> peerCheck;
    std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor;
    // The accepted connections still open, oldest first. Comm thread only.
    IncomingConnections incoming;
    // The pause before the next accept after a shortage of descriptors. Comm thread only.
    std::uint32_t acceptPauseMs = 0;

    // Guards the idle pool, the active set and the pending queue.
    std::mutex lock;
    // Among connections of one port the one stored first is taken first.
    std::multimap<std::uint16_t, detail::OutgoingConnection::SharedPointer> idlePool;
    std::set<detail::OutgoingConnection::SharedPointer> active;
    std::deque<PendingSend> pending;
};

}  // namespace comms
