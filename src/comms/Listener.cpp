#include "comms/Listener.h"

#include "common/chatter_lib/LogLine.h"
#include "comms/CommObject.h"
#include "comms/IncomingConnection.h"
#include "comms/SocketClose.h"
#include "platform/process/PeerSocketOwner.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

// The accept loop, on the Comm thread; every path ends with the next accept armed:
//
//   start_accept --> handle_accept --(ok)--> the peer's owner looked up on the peer
//     ^   ^   ^          |                   check thread --> handle_peer_checked
//     |   |   |          |                                      (serve or close)
//     |   |   +-(again)--+  a failure of the one connection
//     |   +----(pause)---+  out of descriptors: back off, twice as long each time
//     +-(listener made)--+  the listener itself failed: made again, retried if need be
//
// An accepted connection counts against the limit of open incoming connections at once;
// beyond it the one idle longest goes.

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

// The listener works again: the streak of its failures ends.
void log_listener_recovered(CommunicationObj comm)
{
    comm->listenerFailures->logRecovery(
        chatter_printf_info, "ZadIdirovadovadiVir: Listener working again after %llu failures\n");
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
// the program frames (shutdown, log settings, dumps). An owner that is not known (the
// peer closed its socket before it was looked up) is refused, whoever runs the program.
bool peerIsOwnUser(std::uint16_t remotePort, const std::optional<uid_t>& owner)
{
    if (owner && *owner == geteuid())
        return true;
    if (owner)
        chatter_printf_warning(
            "ZadIdirovadovadiVir: Connection from port %u refused: its socket belongs to user %u.\n",
            static_cast<unsigned>(remotePort), static_cast<unsigned>(*owner));
    else
        chatter_printf_warning(
            "ZadIdirovadovadiVir: Connection from port %u refused: its owner is unknown.\n",
            static_cast<unsigned>(remotePort));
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

// Comm thread, once the peer's owner is known (or known to be unknown).
void handle_peer_checked(CommunicationObj comm, const IncomingConnectionPtr& connection,
                         std::uint16_t remotePort, const std::optional<uid_t>& owner)
{
    if (!connection->socket.is_open())
        return;  // closed meanwhile for the limit of open connections
    if (!peerIsOwnUser(remotePort, owner)) {
        close_socket(connection->socket);
        return;
    }
    boost::system::error_code ec;
    connection->socket.set_option(tcp::acceptor::reuse_address(true), ec);
    if (ec)
        logDebug() << "Unable to set socket reuse_address. Reason: " << ec.message();
    start_reading_frames(comm, connection);
}

// The lookup walks the kernel's socket tables, which can take seconds on a busy
// machine: it runs on the peer check thread, and the Comm thread goes on meanwhile
// (without that thread, here).
void check_peer(CommunicationObj comm, const IncomingConnectionPtr& connection)
{
    boost::system::error_code ec;
    const tcp::endpoint remote = connection->socket.remote_endpoint(ec);
    const tcp::endpoint local = ec ? tcp::endpoint() : connection->socket.local_endpoint(ec);
    if (ec) {
        handle_peer_checked(comm, connection, remote.port(), std::nullopt);
        return;
    }
    if (!comm->peerCheck) {
        handle_peer_checked(comm, connection, remote.port(),
                            comm->peerSocketOwner->ownerOf(toPlatform(remote), toPlatform(local)));
        return;
    }
    boost::asio::post(comm->peerCheck->io, [comm, connection, remote, local] {
        const std::optional<uid_t> owner =
            comm->peerSocketOwner->ownerOf(toPlatform(remote), toPlatform(local));
        boost::asio::post(comm->service->io, [comm, connection, remote, owner] {
            handle_peer_checked(comm, connection, remote.port(), owner);
        });
    });
}

// Makes room for a connection just accepted: beyond the limit the connection idle
// longest is closed, or the new one when every other is busy. False when it was the new one.
bool admit_connection(CommunicationObj comm, const IncomingConnectionPtr& connection)
{
    comm->incoming.add(connection);
    const std::size_t open = comm->incoming.count();
    if (open <= comm->options.maxIncomingConnections)
        return true;
    if (IncomingConnectionPtr idle = comm->incoming.longestIdle()) {
        log_incoming_closure(
            comm,
            "ZadIdirovadovadiVir: Too many incoming connections: closed the one idle longest.\n");
        close_socket(idle->socket);
        return true;
    }
    log_incoming_closure(
        comm, "ZadIdirovadovadiVir: Too many incoming connections: closed the new one.\n");
    close_socket(connection->socket);
    return false;
}

void handle_accept(CommunicationObj comm, const std::shared_ptr<tcp::acceptor>& acceptor,
                   const IncomingConnectionPtr& connection, const boost::system::error_code& ec)
{
    ++connection->generation;
    connection->timer.end();
    if (!ec) {
        comm->acceptPauseMs = 0;
        log_listener_recovered(comm);
        if (admit_connection(comm, connection))
            check_peer(comm, connection);
        start_accept(comm);
        return;
    }
    const AcceptFailure failure = classify(ec);
    if (failure == AcceptFailure::Aborted) {
        // The listener was closed on purpose (re-created or shut down); whoever closed
        // it has started the next accept.
        return;
    }
    comm->listenerFailures->failed();
    comm->listenerFailures->log(chatter_printf_warning,
                                "ZadIdirovadovadiVir: Connection error: %s\n",
                                ec.message().c_str());
    switch (failure) {
    case AcceptFailure::OutOfDescriptors:
        // Closing the listener would not free a descriptor for long and would drop
        // every connection waiting in its backlog; wait for descriptors to come back,
        // longer each time they are still missing.
        comm->acceptPauseMs = comm->acceptPauseMs == 0 ? comm->options.acceptPauseMs
                                                       : std::min(comm->acceptPauseMs * 2,
                                                                  comm->options.acceptPauseMaxMs);
        accept_after(comm, comm->acceptPauseMs);
        return;
    case AcceptFailure::Transient: start_accept(comm); return;
    case AcceptFailure::Aborted:
    case AcceptFailure::Listener: break;
    }
    if (acceptor != comm->acceptor)
        return;  // a listener already replaced has its own accept outstanding
    const int result = create_listener(comm, comm->port);
    if (result != 0)
        comm->listenerFailures->log(
            chatter_printf_warning,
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
    release_listener(comm);
    try {
        // The loopback address only: the hub link never leaves this machine.
        const tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), port);
        auto acceptor = std::make_shared<tcp::acceptor>(comm->service->io);
        acceptor->open(endpoint.protocol());
        acceptor->set_option(tcp::acceptor::reuse_address(true));
        acceptor->bind(endpoint);
        acceptor->listen(kListenBacklog);
        comm->acceptor = std::move(acceptor);
        log_listener_recovered(comm);
        return 0;
    } catch (const std::exception& e) {
        comm->listenerFailures->log(chatter_printf_warning,
                                    "ZadIdirovadovadiVir: Error creating acceptor: %s.\n",
                                    e.what());
    } catch (...) {
        comm->listenerFailures->log(chatter_printf_warning,
                                    "ZadIdirovadovadiVir: Error creating acceptor.\n");
    }
    return 1;
}

void start_accept(CommunicationObj comm)
{
    auto connection = std::make_shared<incoming_connection_s>(comm->service->io);
    if (!comm->acceptor) {
        const int result = create_listener(comm, comm->port);
        if (result != 0)
            comm->listenerFailures->log(
                chatter_printf_warning,
                "ZadIdirovadovadiVir: start_accept: Unable to recreate listener: %d\n", result);
    }
    if (!comm->acceptor) {
        comm->listenerFailures->failed();
        accept_after(comm, comm->options.listenerRetryMs);
        return;
    }
    std::shared_ptr<tcp::acceptor> acceptor = comm->acceptor;
    acceptor->async_accept(connection->socket,
                           [comm, acceptor, connection](const boost::system::error_code& ec) {
                               handle_accept(comm, acceptor, connection, ec);
                           });
}

}  // namespace comms
