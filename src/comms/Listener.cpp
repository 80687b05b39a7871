/*
 * Accepts connections on a loopback port one after another and passes a peer on to the frame
 * reader once its socket proves to belong to this process's effective user. Control runs in a
 * circle: start_accept arms one accept, handle_accept sorts out its result, and the next
 * start_accept follows at once or through the retry timer. The acceptor, port and timer are shared
 * through comm without a lock, so the calls must stay on one thread. No listener need exist
 * beforehand, since start_accept creates one when comm holds none.
 */
#include "comms/Listener.h"

#include "common/chatter_lib/LogLine.h"
#include "comms/CommObject.h"
#include "comms/IncomingConnection.h"
#include "comms/SocketClose.h"
#include "platform/PeerSocketOwner.h"

#include <boost/asio/ip/address_v4.hpp>

#include <cerrno>
#include <exception>

#include <unistd.h>

namespace comms {

namespace {

using boost::asio::ip::tcp;

constexpr int kListenBacklog = 0x7FFFFFFF;  // the system's maximum

// Chooses what handle_accept does next: Aborted stops, OutOfDescriptors pauses, Transient accepts
// again at once, and Listener builds a new acceptor.
enum class AcceptFailure { Aborted, OutOfDescriptors, Transient, Listener };

// Which accept errors concern the one connection (accept again) and which the listener
// itself (re-create it). Linux also reports a new connection's pending network error
// through accept().
AcceptFailure classify(const boost::system::error_code& ec)
{
    // Tested first: this code also belongs to the system category and would otherwise fall through
    // to Listener, re-creating a listener that was closed on purpose.
    if (ec == boost::asio::error::operation_aborted)
        return AcceptFailure::Aborted;
    // The errno constants below have their meaning only in the system category; the same number
    // from another category would be misread.
    if (ec.category() != boost::system::system_category())
        return AcceptFailure::Listener;
    switch (ec.value()) {
    // Shortages of descriptors or memory do not pass by retrying at once, which would only spin on
    // the same error.
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM: return AcceptFailure::OutOfDescriptors;
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case EINTR:
    case EAGAIN:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case ECONNRESET:
    case ETIMEDOUT: return AcceptFailure::Transient;
    default: return AcceptFailure::Listener;
    }
}

// The family is tested before converting because to_v4 throws on an IPv6 address.
platform::TcpEndpoint toPlatform(const tcp::endpoint& endpoint)
{
    const boost::asio::ip::address address = endpoint.address();
    if (address.is_v4())
        return platform::TcpEndpoint::ipv4(address.to_v4().to_bytes(), endpoint.port());
    return platform::TcpEndpoint::ipv6(address.to_v6().to_bytes(), endpoint.port());
}

// Any local user can connect to a loopback port; only this user's processes may send
// the program frames (shutdown, log settings, dumps).
bool peerIsOwnUser(CommunicationObj comm, tcp::socket& socket)
{
    boost::system::error_code ec;
    // The error_code overloads turn a peer that has already gone into a plain refusal instead of
    // an exception in the accept handler.
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    if (ec)
        return false;
    const tcp::endpoint local = socket.local_endpoint(ec);
    if (ec)
        return false;
    // The peer's end goes first, this side's second. On loopback the peer's socket is on this
    // machine too, so it has a local owner to look up.
    const std::optional<uid_t> owner =
        comm->peerSocketOwner->ownerOf(toPlatform(remote), toPlatform(local));
    if (owner && *owner == geteuid())
        return true;
    if (owner)
        chatter_printf_warning(
            "ZadIdirovadovadiVir: Connection from port %u refused: its socket belongs to user %u.\n",
            static_cast<unsigned>(remote.port()), static_cast<unsigned>(*owner));
    else
        chatter_printf_warning(
            "ZadIdirovadovadiVir: Connection from port %u refused: its owner is unknown.\n",
            static_cast<unsigned>(remote.port()));
    return false;
}

// Setting a new expiry cancels a wait still pending on the shared timer; the cancelled handler
// receives an error and starts no accept.
void accept_after(CommunicationObj comm, std::uint32_t delayMs)
{
    boost::asio::steady_timer& timer = comm->service->retryTimer;
    timer.expires_after(std::chrono::milliseconds(delayMs));
    timer.async_wait([comm](const boost::system::error_code& ec) {
        if (!ec)
            start_accept(comm);
    });
}

void serve(CommunicationObj comm, const IncomingConnectionPtr& connection)
{
    if (!peerIsOwnUser(comm, connection->socket)) {
        close_socket(connection->socket);
        return;
    }
    boost::system::error_code ec;
    // A failure here is only logged and the connection is served all the same.
    connection->socket.set_option(tcp::acceptor::reuse_address(true), ec);
    if (ec)
        logDebug() << "Unable to set socket reuse_address. Reason: " << ec.message();
    start_reading_frames(comm, connection);
}

void handle_accept(CommunicationObj comm, const std::shared_ptr<tcp::acceptor>& acceptor,
                   const IncomingConnectionPtr& connection, const boost::system::error_code& ec)
{
    ++connection->generation;
    connection->timer.end();
    if (!ec) {
        // serve only starts the reading, so the next accept is armed without waiting for this
        // peer, and also after a refused one.
        serve(comm, connection);
        start_accept(comm);
        return;
    }
    const AcceptFailure failure = classify(ec);
    if (failure == AcceptFailure::Aborted) {
        // The listener was closed on purpose (re-created or shut down); whoever closed
        // it has started the next accept.
        return;
    }
    chatter_printf_warning("ZadIdirovadovadiVir: Connection error: %s\n", ec.message().c_str());
    switch (failure) {
    case AcceptFailure::OutOfDescriptors:
        // Closing the listener would not free a descriptor for long and would drop
        // every connection waiting in its backlog; wait for descriptors to come back.
        accept_after(comm, comm->options.acceptPauseMs);
        return;
    case AcceptFailure::Transient: start_accept(comm); return;
    case AcceptFailure::Aborted:
    case AcceptFailure::Listener: break;
    }
    // Re-creating here would close the working listener that has taken the failed one's place.
    if (acceptor != comm->acceptor)
        return;  // a listener already replaced has its own accept outstanding
    // After a failure comm holds no acceptor, so start_accept makes one more attempt and then
    // falls back to the retry timer.
    const int result = create_listener(comm, comm->port);
    if (result != 0)
        chatter_printf_warning(
            "ZadIdirovadovadiVir: handle_accept: Unable to recreate listener: %d\n", result);
    start_accept(comm);
}

// The outstanding accept completes with operation_aborted, which handle_accept ignores, so the
// caller must see to the next accept. Its handler holds its own reference, which keeps the
// acceptor object alive past the reset.
void release_listener(CommunicationObj comm)
{
    if (!comm->acceptor)
        return;
    boost::system::error_code ignored;
    comm->acceptor->cancel(ignored);
    comm->acceptor->close(ignored);
    comm->acceptor.reset();
}

}  // namespace

int create_listener(CommunicationObj comm, std::uint16_t port)
{
    // The old listener goes first because it may still occupy the same port.
    release_listener(comm);
    try {
        // The loopback address only: the hub link never leaves this machine.
        const tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), port);
        auto acceptor = std::make_shared<tcp::acceptor>(comm->service->io);
        acceptor->open(endpoint.protocol());
        acceptor->set_option(tcp::acceptor::reuse_address(true));
        acceptor->bind(endpoint);
        acceptor->listen(kListenBacklog);
        // Published only after every step has succeeded: if one throws, comm stays without an
        // acceptor and the local one closes its socket as it is destroyed.
        comm->acceptor = std::move(acceptor);
        return 0;
    } catch (const std::exception& e) {
        chatter_printf_warning("ZadIdirovadovadiVir: Error creating acceptor: %s.\n", e.what());
    } catch (...) {
        chatter_printf_warning("ZadIdirovadovadiVir: Error creating acceptor.\n");
    }
    return 1;
}

void start_accept(CommunicationObj comm)
{
    auto connection = std::make_shared<incoming_connection_s>(comm->service->io);
    if (!comm->acceptor) {
        const int result = create_listener(comm, comm->port);
        if (result != 0)
            chatter_printf_warning(
                "ZadIdirovadovadiVir: start_accept: Unable to recreate listener: %d\n", result);
    }
    if (!comm->acceptor) {
        accept_after(comm, comm->options.listenerRetryMs);
        return;
    }
    // The handler keeps both acceptor and connection alive until the accept completes; the
    // acceptor also tells handle_accept which listener the result came from.
    std::shared_ptr<tcp::acceptor> acceptor = comm->acceptor;
    acceptor->async_accept(connection->socket,
                           [comm, acceptor, connection](const boost::system::error_code& ec) {
                               handle_accept(comm, acceptor, connection, ec);
                           });
}

}  // namespace comms
