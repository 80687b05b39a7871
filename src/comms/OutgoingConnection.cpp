#include "comms/OutgoingConnection.h"

#include "common/chatter_lib/LogLine.h"
#include "comms/CommObject.h"
#include "comms/LittleEndian.h"
#include "comms/SocketClose.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace detail {

// The texts for the connect, send and token waits are worded to follow "while it was" in the
// time-out message. The state is a plain number, so the default covers values outside the known
// ones.
const char* outgoing_state_name(std::uint32_t state)
{
    switch (state) {
    case kStateNew: return "New connection";
    case kStateRetry: return "retrying a connection or message";
    case kStateConnecting: return "establishing connection";
    case kStateSending: return "sending data";
    case kStateGettingToken: return "getting receipt token";
    case kStateFinished: return "finished sending message";
    case kStateStored: return "stored";
    case kStateErrored: return "Errored Connection";
    default: return "Unknown connection state";
    }
}

namespace {

// The state's name in the warning of a connection destroyed before a final state;
// null for the final states, which are not worth a warning.
const char* unfinished_state_name(std::uint32_t state)
{
    switch (state) {
    case kStateNew: return "New";
    case kStateRetry: return "Retry";
    case kStateConnecting: return "Connecting";
    case kStateSending: return "Sending";
    case kStateGettingToken: return "GettingToken";
    case kStateFinished:
    case kStateStored:
    case kStateErrored: return nullptr;
    default: return "Unknown";
    }
}

}  // namespace

OutgoingConnection::OutgoingConnection(boost::asio::io_context& io, std::uint16_t port)
    : port(port), socket(io), timer(io)
{
}

OutgoingConnection::~OutgoingConnection()
{
    // Set by get_connection and cleared by release_connection, so a connection that dies with it
    // set has skipped the release.
    if (inUse)
        chatter_printf_critical("Connection released while still in use!\n");
    if (const char* name = unfinished_state_name(state))
        chatter_printf_warning(
            "ZadIdirovadovadiVir::OutgoingConnection:  Connection stopped without reaching terminiation state.  In state: %s",
            name);
}

}  // namespace detail

namespace {

using boost::asio::ip::tcp;
using comms::CommunicationObj;
using detail::OutgoingConnection;
using detail::RacePreventer;

// Declared ahead because the steps form a loop: a failed connect, write or token read leads to
// retry_or_fail, which leads back to start_connect, and a release can start the next send.
void start_connect(CommunicationObj comm, const OutgoingConnection::SharedPointer& c);
void start_send(CommunicationObj comm, const OutgoingConnection::SharedPointer& c);
void retry_or_fail(CommunicationObj comm, const OutgoingConnection::SharedPointer& c);

// The outgoing side's failures go through the comm object's filter of repeats: without a
// hub the same few lines come back with every registration attempt.
void log_delivered(CommunicationObj comm)
{
    comm->failures->logRecovery(
        chatter_printf_info, "ZadIdirovadovadiVir: Delivered again after %llu repeated failures\n");
}

// Socket and flag change together: start_outgoing skips the connect when connected is set. Some
// failure paths come through here twice for one failure, as when a time-out closes the socket and
// retry_or_fail closes it again.
void close_connection_socket(const OutgoingConnection::SharedPointer& c)
{
    comms::close_socket(c->socket);
    c->connected = false;
}

// The current wait outlived its deadline.
void handle_timeout(CommunicationObj comm, const OutgoingConnection::SharedPointer& c)
{
    if (!c->waitRace.claim())
        return;
    ++c->generation;
    comm->failures->log(chatter_printf_debug,
                        "ZadIdirovadovadiVir: Outgoing connection timed out while it was %s!",
                        detail::outgoing_state_name(c->state));
    close_connection_socket(c);
    retry_or_fail(comm, c);
}

// Arms the time-out of the next wait; the returned flag goes to that wait's handler.
RacePreventer arm_timeout(const OutgoingConnection::SharedPointer& c, std::uint32_t ms)
{
    // Each wait gets a new flag, so a late handler of an earlier wait still holds the old one and
    // cannot claim this wait.
    c->waitRace = RacePreventer();
    ++c->generation;
    c->timer.watch(ms);
    return c->waitRace;
}

void cancel_timeout(const OutgoingConnection::SharedPointer& c)
{
    ++c->generation;
    c->timer.end();
}

// Under the lock: back to the pool when there is room (at most so many idle connections
// in all and per port), else closed.
void store_connection(CommunicationObj comm, const OutgoingConnection::SharedPointer& c)
{
    // Counted before this connection is added: with a limit of 2 per port, a third idle connection
    // to that port is closed. A closed one keeps the state its caller gave it.
    const std::size_t forPort = comm->idlePool.count(c->port);
    if (comm->idlePool.size() < comm->options.maxPooledConnections &&
        forPort < comm->options.maxPooledConnectionsPerPort) {
        c->state = detail::kStateStored;
        c->request.reset();
        comm->idlePool.emplace(c->port, c);
        return;
    }
    close_connection_socket(c);
}

// Under the lock: the oldest idle connection to the port whose socket is still open,
// or a new one; marked in use.
OutgoingConnection::SharedPointer get_connection(CommunicationObj comm, std::uint16_t port)
{
    OutgoingConnection::SharedPointer c;
    for (auto it = comm->idlePool.lower_bound(port);
         it != comm->idlePool.end() && it->first == port; it = comm->idlePool.lower_bound(port)) {
        OutgoingConnection::SharedPointer candidate = it->second;
        // Taken out of the pool whether usable or not, so the loop ends; the iterator is invalid
        // afterwards, hence the new lower_bound each round.
        comm->idlePool.erase(it);
        // Tells only whether this end is open. A peer that has hung up shows later, as a failed
        // write or token read, and the retry then connects anew.
        if (candidate->socket.is_open()) {
            c = candidate;
            break;
        }
        candidate->state = detail::kStateFinished;
    }
    if (!c) {
        // A shared pointer in the timer's callback would also make the connection own itself
        // through its timer, and it would never be destroyed.
        c = std::make_shared<OutgoingConnection>(comm->service->io, port);
        // The timer's wait holds no reference: it may outlast the connection's use.
        c->timer.onExpired = [comm, weak = std::weak_ptr<OutgoingConnection>(c)] {
            if (OutgoingConnection::SharedPointer self = weak.lock())
                handle_timeout(comm, self);
        };
    }
    c->inUse = true;
    comm->active.insert(c);
    return c;
}

// Under the lock.
void start_outgoing(CommunicationObj comm, std::uint16_t port,
                    std::unique_ptr<comms::SendRequest> request)
{
    OutgoingConnection::SharedPointer c = get_connection(comm, port);
    c->state = detail::kStateNew;
    c->request = std::move(request);
    // The retry count is per request, so a reused connection starts with the full number again.
    c->retries = comm->options.sendRetries;
    if (c->connected)
        start_send(comm, c);
    else
        start_connect(comm, c);
}

// Takes the comm lock itself, so it must not be called with the lock held. The connection is
// stored before the queue is looked at, so a queued send to the same port can reuse it at once.
void release_connection(CommunicationObj comm, const OutgoingConnection::SharedPointer& c,
                        bool keep)
{
    std::lock_guard<std::mutex> guard(comm->lock);
    comm->active.erase(c);
    c->inUse = false;
    if (keep)
        store_connection(comm, c);
    else
        close_connection_socket(c);
    // One queued send per released connection.
    if (comm->pending.empty())
        return;
    // The oldest queued send takes the freed place, whatever its port: with a limit of 4, the
    // active count goes from 4 to 3 and back to 4.
    comms::PendingSend next = std::move(comm->pending.front());
    comm->pending.pop_front();
    start_outgoing(comm, next.port, std::move(next.request));
}

void fail_connection(CommunicationObj comm, const OutgoingConnection::SharedPointer& c)
{
    comm->failures->log(chatter_printf_warning, "ZadIdirovadovadiVir: Failing Connection");
    comm->failures->failed();
    release_connection(comm, c, false);
    c->state = detail::kStateErrored;
    if (c->request)
        c->request->complete(1);
}

void retry_or_fail(CommunicationObj comm, const OutgoingConnection::SharedPointer& c)
{
    close_connection_socket(c);
    const int remaining = c->retries--;
    if (remaining <= 0) {
        comm->failures->log(chatter_printf_warning,
                            "ZadIdirovadovadiVir: Will not retry. Retries remaining: %i\n",
                            remaining);
        fail_connection(comm, c);
        return;
    }
    comm->failures->log(
        chatter_printf_warning,
        "ZadIdirovadovadiVir: Retrying failed message attempt. Retries remaining: %i\n", remaining);
    c->state = detail::kStateRetry;
    start_connect(comm, c);
}

void handle_send_write_receive_token(RacePreventer race, CommunicationObj comm,
                                     const OutgoingConnection::SharedPointer& c,
                                     const boost::system::error_code& ec, std::size_t received)
{
    if (!race.claim())
        return;
    cancel_timeout(c);
    if (ec) {
        comm->failures->log(chatter_printf_warning,
                            "ZadIdirovadovadiVir: Reading token failed: %s\n",
                            ec.message().c_str());
        retry_or_fail(comm, c);
        return;
    }
    if (received != c->token.size()) {
        chatter_printf_warning(
            "ZadIdirovadovadiVir: Received invalid data in %s",
            "void {anonymous}::handle_send_write_receive_token(detail::RacePreventer, comms::CommunicationObj, "
            "detail::OutgoingConnection::SharedPointer, const boost::system::error_code&, std::size_t)");
        fail_connection(comm, c);
        return;
    }
    if (comms::readU32le(c->token.data()) != comms::kTokenAccepted) {
        comm->failures->log(chatter_printf_debug,
                            "ZadIdirovadovadiVir: Remote host returned fail token.\n");
        fail_connection(comm, c);
        return;
    }
    log_delivered(comm);
    c->request->complete(0);
    c->state = detail::kStateFinished;
    c->retries = 0;
    release_connection(comm, c, true);
    // A caller that waited for this often sends the next frame at once.
    comm->service->pollBriefly();
}

// A send without a completion still reads its token before the connection is pooled,
// so that no later exchange on it can read a stale one.
void handle_send_write(RacePreventer race, CommunicationObj comm,
                       const OutgoingConnection::SharedPointer& c,
                       const boost::system::error_code& ec)
{
    if (!race.claim())
        return;
    cancel_timeout(c);
    if (ec) {
        close_connection_socket(c);
        comm->failures->log(chatter_printf_warning,
                            "ZadIdirovadovadiVir: Failure to write to socket: %s Retries: %i\n",
                            ec.message().c_str(), c->retries);
        retry_or_fail(comm, c);
        return;
    }
    RacePreventer tokenRace = arm_timeout(c, comm->options.tokenTimeoutMs);
    c->state = detail::kStateGettingToken;
    boost::asio::async_read(
        c->socket, boost::asio::buffer(c->token),
        [tokenRace, comm, c](const boost::system::error_code& e, std::size_t n) {
            handle_send_write_receive_token(tokenRace, comm, c, e, n);
        });
    comm->service->pollBriefly();
}

void handle_connect(RacePreventer race, CommunicationObj comm,
                    const OutgoingConnection::SharedPointer& c, const boost::system::error_code& ec)
{
    if (!race.claim())
        return;
    cancel_timeout(c);
    if (ec) {
        comm->failures->log(chatter_printf_warning,
                            "ZadIdirovadovadiVir: Could not connect to %u: %s",
                            static_cast<unsigned>(c->port), ec.message().c_str());
        close_connection_socket(c);
        retry_or_fail(comm, c);
        return;
    }
    c->connected = true;
    start_send(comm, c);
}

void start_connect(CommunicationObj comm, const OutgoingConnection::SharedPointer& c)
{
    try {
        const tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), c->port);
        RacePreventer race = arm_timeout(c, comm->options.connectTimeoutMs);
        c->state = detail::kStateConnecting;
        if (!c->socket.is_open())
            c->socket.open(endpoint.protocol());
        c->socket.async_connect(endpoint, [race, comm, c](const boost::system::error_code& ec) {
            handle_connect(race, comm, c, ec);
        });
    } catch (const std::exception& e) {
        comm->failures->log(
            chatter_printf_warning,
            "ZadIdirovadovadiVir: Unable to attempt to establish socket. Reason: %s\n", e.what());
        comm->failures->log(chatter_printf_warning, "ZadIdirovadovadiVir: Target: %u\n",
                            static_cast<unsigned>(c->port));
        comm->failures->log(chatter_printf_warning, "ZadIdirovadovadiVir: Closing socket...\n");
        cancel_timeout(c);
        close_connection_socket(c);
        // Never retried from inside the set-up: the retry may end in a completion.
        boost::asio::post(comm->service->io, [comm, c] { retry_or_fail(comm, c); });
    }
}

void start_send(CommunicationObj comm, const OutgoingConnection::SharedPointer& c)
{
    RacePreventer race = arm_timeout(c, comm->options.sendTimeoutMs);
    c->state = detail::kStateSending;
    // Asio does not copy the frame, so the request must stay in the connection until the write's
    // handler has run; the captured c keeps both alive.
    boost::asio::async_write(c->socket,
                             boost::asio::buffer(c->request->frame(), c->request->length()),
                             [race, comm, c](const boost::system::error_code& ec, std::size_t) {
                                 handle_send_write(race, comm, c, ec);
                             });
}

}  // namespace

namespace comms {

// The caller holds the comm lock. Queued sends are started only by release_connection, so the
// limit must be at least 1: with 0, no connection would ever be active to release.
void queue_or_start_outgoing(CommunicationObj comm, std::uint16_t port,
                             std::unique_ptr<SendRequest> request)
{
    if (comm->active.size() >= comm->options.maxActiveConnections) {
        comm->pending.push_back(PendingSend{port, std::move(request)});
        return;
    }
    start_outgoing(comm, port, std::move(request));
}

}  // namespace comms
