#include "comms/CommunicationObj.h"

#include "common/chatter_lib/LogLine.h"
#include "comms/CommObject.h"
#include "comms/Listener.h"
#include "comms/MessageContainer.h"
#include "platform/process/PeerSocketOwner.h"

#include <boost/asio/post.hpp>

#include <exception>

namespace {

using comms::CommunicationObj;

// Tears a comm object down in an order that keeps every socket's service alive while
// the socket goes: stop and join first (the peer check thread after the Comm thread, so
// that nothing hands it more; its unfinished work holds connections), then the
// connections the object holds, the listener, and last the I/O service with the
// handlers (and connections) it still has.
void teardown(std::unique_ptr<comms::comm_object_s> comm)
{
    shutdown_communication(comm.get());
    comm->service->join();
    comm->peerCheck.reset();
    {
        std::lock_guard<std::mutex> guard(comm->lock);
        comm->pending.clear();
        comm->active.clear();
        comm->idlePool.clear();
    }
    comm->acceptor.reset();
    comm->service.reset();
}

}  // namespace

int create_communication(std::uint32_t owner, std::uint16_t port, comms::CommunicationObj* out,
                         comms::ReceiveCallback callback, void* user,
                         const comms::TransportOptions& options)
{
    *out = nullptr;
    auto comm = std::make_unique<comms::comm_object_s>();
    comm->owner = owner;
    comm->callback = callback;
    comm->user = user;
    comm->options = options;
    const std::chrono::milliseconds reportInterval(options.repeatedFailureReportMs);
    comm->failures = std::make_unique<comms::RepeatedFailureLog>(reportInterval);
    comm->listenerFailures = std::make_unique<comms::RepeatedFailureLog>(reportInterval);
    comm->incomingClosures = std::make_unique<comms::RepeatedFailureLog>(reportInterval);
    comm->peerSocketOwner =
        options.peerSocketOwner ? options.peerSocketOwner : platform::makeSystemPeerSocketOwner();
    comm->service =
        std::make_shared<comms::service_s>(std::chrono::microseconds(options.commPollUs));
    try {
        comm->peerCheck =
            std::make_unique<comms::service_s>(std::chrono::microseconds(0), "Peer check");
    } catch (const std::exception& e) {
        // Short of threads the listener still works: it looks owners up itself.
        chatter_printf_warning(
            "ZadIdirovadovadiVir: No thread for peer checks (%s); the Comm thread makes them.\n",
            e.what());
    }

    if (comms::create_listener(comm.get(), port) != 0) {
        teardown(std::move(comm));
        return 1;
    }
    boost::system::error_code ec;
    const boost::asio::ip::tcp::endpoint local = comm->acceptor->local_endpoint(ec);
    if (ec) {
        chatter_printf_warning("ZadIdirovadovadiVir: Error getting local endpoint.\n");
        teardown(std::move(comm));
        return 1;
    }
    comm->port = local.port();
    *out = comm.release();
    // Every listener handler runs on the Comm thread, the first accept included.
    comms::comm_object_s* raw = *out;
    boost::asio::post(raw->service->io, [raw] { comms::start_accept(raw); });
    return 0;
}

void destroy_communication(comms::CommunicationObj* handle)
{
    if (!handle || !*handle)
        return;
    // On the Comm thread the join raises the thread library's resource exception
    // before anything is freed.
    if ((*handle)->service->onCommThread())
        (*handle)->service->join();
    std::unique_ptr<comms::comm_object_s> comm(*handle);
    *handle = nullptr;
    teardown(std::move(comm));
}

void shutdown_communication(comms::CommunicationObj comm)
{
    std::lock_guard<std::mutex> guard(comm->lock);
    for (const auto& connection : comm->active)
        connection->inUse = false;
    comm->active.clear();
    comm->service->stop();
}

std::uint16_t communication_port(comms::CommunicationObj comm)
{
    return comm->port;
}

std::uint32_t communication_owner(comms::CommunicationObj comm)
{
    return comm->owner;
}

boost::asio::io_context& communication_io_service(comms::CommunicationObj comm)
{
    return comm->service->io;
}

void send_message(comms::CommunicationObj comm, message_s* msg, std::uint16_t port,
                  comms::SendDone done, void* user)
{
    std::uint32_t length = 0;
    std::uint8_t* frame = nullptr;
    message_serialize_copy(msg, &length, &frame);
    auto request =
        std::make_shared<std::unique_ptr<comms::SendRequest>>(std::make_unique<comms::SendRequest>(
            std::unique_ptr<std::uint8_t[]>(frame), length, done, user));
    // The send starts on the Comm thread, so that a connection and its time-out
    // generation are only ever touched there.
    boost::asio::post(comm->service->io, [comm, port, request] {
        if (request->get()->length() == 0) {
            chatter_printf_warning("ZadIdirovadovadiVir: Message too large to send.\n");
            request->get()->complete(1);
            return;
        }
        std::lock_guard<std::mutex> guard(comm->lock);
        comms::queue_or_start_outgoing(comm, port, std::move(*request));
    });
}

void call_later(comms::CommunicationObj comm, std::uint32_t delayMs, comms::LaterFunction fn,
                void* user)
{
    auto timer = std::make_shared<boost::asio::steady_timer>(comm->service->io);
    timer->expires_after(std::chrono::milliseconds(delayMs));
    timer->async_wait([timer, fn, user](const boost::system::error_code& ec) {
        if (!ec)
            fn(user);
    });
}
