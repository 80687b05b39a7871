#include "comms/IncomingConnection.h"

#include "common/chatter_lib/LogLine.h"
#include "comms/CommObject.h"
#include "comms/LittleEndian.h"
#include "comms/MessageContainer.h"
#include "comms/SocketClose.h"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <cstring>
#include <exception>
#include <string>

// Each accepted connection runs this cycle on the Comm thread until the peer closes it or
// an error does:
//
//   read_header --> handle_read_header --> read_body --> handle_read_body
//        ^                                  (arm)          (cancel)  |
//        |                                                           v
//   handle_write_token <------------------------------------- write_token
//     (cancel)                                                   (arm)
//
// The time-out is armed when a complete header has arrived (read_body) and again for the
// token (write_token), and cancelled as each of those steps ends. While a connection
// waits for the next header the longer idle watch runs instead: a peer that sends
// nothing for that long is disconnected, so that idle connections cannot pile up.

namespace comms {

incoming_connection_s::incoming_connection_s(boost::asio::io_context& io) : socket(io), timer(io) {}

namespace {

constexpr std::uint32_t kNoFrame = 0xFFFFFFFF;
constexpr std::int64_t kSmallestFrame = 8;

void read_header(CommunicationObj comm, const IncomingConnectionPtr& c);
void handle_read_header(CommunicationObj comm, const IncomingConnectionPtr& c,
                        const boost::system::error_code& ec, std::size_t received);
void read_body(CommunicationObj comm, const IncomingConnectionPtr& c, std::uint32_t length);
void handle_read_body(CommunicationObj comm, const IncomingConnectionPtr& c,
                      const boost::system::error_code& ec);
void write_token(CommunicationObj comm, const IncomingConnectionPtr& c, std::uint32_t token);
void handle_write_token(CommunicationObj comm, const IncomingConnectionPtr& c,
                        const boost::system::error_code& ec);

void handle_incoming_timeout(CommunicationObj comm, const IncomingConnectionPtr& c)
{
    ++c->generation;
    if (c->waitingForHeader)
        log_incoming_closure(comm, "ZadIdirovadovadiVir: Idle incoming connection closed.\n");
    else
        chatter_printf_debug("ZadIdirovadovadiVir: Incoming connection timed out!\n");
    close_socket(c->socket);
}

// Covers one exchange (from a complete header to the written token), or the wait for
// the next header.
void arm_timeout(CommunicationObj comm, const IncomingConnectionPtr& c, std::uint32_t ms)
{
    ++c->generation;
    if (!c->timer.onExpired)
        // The timer's wait holds no reference: an idle connection is not kept by it.
        c->timer.onExpired = [comm, weak = std::weak_ptr<incoming_connection_s>(c)] {
            if (IncomingConnectionPtr self = weak.lock())
                handle_incoming_timeout(comm, self);
        };
    c->timer.watch(ms);
}

void cancel_timeout(const IncomingConnectionPtr& c)
{
    ++c->generation;
    c->timer.end();
}

std::string hexDump(const unsigned char* bytes, std::uint32_t length)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(std::size_t{length} * 2);
    for (std::uint32_t i = 0; i < length; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

void log_rejected_frame(const IncomingConnectionPtr& c)
{
    chatter_printf_warning("ZadIdirovadovadiVir: Socket closed due invalid message received.\n");
    chatter_printf_warning("ZadIdirovadovadiVir: Invalid message received!\n");
    const std::string dump = "Length: " + std::to_string(c->expectedLength) + "\n" +
                             "Message as hex: " + hexDump(c->frame.get(), c->expectedLength);
    chatter_printf_warning("ZadIdirovadovadiVir: %s\n", dump.c_str());
}

// The owner's callback decides the token. One that throws must not take the Comm
// thread (and the process) down: the peer is told the frame was not handled.
std::uint32_t deliver(CommunicationObj comm, message_s* msg)
{
    if (!comm->callback)
        return kTokenAccepted;
    try {
        return comm->callback(comm, msg, comm->user);
    } catch (const std::exception& e) {
        chatter_printf_warning("ZadIdirovadovadiVir: Receive callback failed: %s\n", e.what());
    } catch (...) {
        chatter_printf_warning("ZadIdirovadovadiVir: Receive callback failed.\n");
    }
    return kTokenReceiveFailed;
}

void read_header(CommunicationObj comm, const IncomingConnectionPtr& c)
{
    c->waitingForHeader = true;
    c->idleSince = std::chrono::steady_clock::now();
    arm_timeout(comm, c, comm->options.incomingIdleTimeoutMs);
    boost::asio::async_read(c->socket, boost::asio::buffer(c->header.data(), message_header_size()),
                            [comm, c](const boost::system::error_code& e, std::size_t n) {
                                handle_read_header(comm, c, e, n);
                            });
}

void handle_read_header(CommunicationObj comm, const IncomingConnectionPtr& c,
                        const boost::system::error_code& ec, std::size_t received)
{
    cancel_timeout(c);
    c->waitingForHeader = false;
    if (ec == boost::asio::error::operation_aborted)
        return;
    if (ec == boost::asio::error::eof) {
        if (received > 0)
            chatter_printf_critical("ZadIdirovadovadiVir: Short read on message header!\n");
        close_socket(c->socket);
        return;
    }
    if (ec) {
        chatter_printf_warning(
            "ZadIdirovadovadiVir: Connection error during read! Socket closed. %s\n",
            ec.message().c_str());
        close_socket(c->socket);
        return;
    }
    // The announced size is checked before anything is allocated for it.
    const std::int64_t total =
        message_length_from_header(static_cast<std::uint32_t>(received), c->header.data());
    if (total < kSmallestFrame || total > comm->options.maxIncomingFrameSize) {
        chatter_printf_critical("ZadIdirovadovadiVir: Invalid message header received!\n");
        close_socket(c->socket);
        return;
    }
    read_body(comm, c, static_cast<std::uint32_t>(total));
}

void read_body(CommunicationObj comm, const IncomingConnectionPtr& c, std::uint32_t length)
{
    c->frame =
        boost::shared_array<unsigned char>(std::make_unique<unsigned char[]>(length).release());
    std::memcpy(c->frame.get(), c->header.data(), c->header.size());
    c->expectedLength = length;
    arm_timeout(comm, c, comm->options.incomingTimeoutMs);
    boost::asio::async_read(
        c->socket,
        boost::asio::buffer(c->frame.get() + c->header.size(), length - c->header.size()),
        [comm, c](const boost::system::error_code& e, std::size_t) {
            handle_read_body(comm, c, e);
        });
}

void handle_read_body(CommunicationObj comm, const IncomingConnectionPtr& c,
                      const boost::system::error_code& ec)
{
    cancel_timeout(c);
    if (ec == boost::asio::error::operation_aborted)
        return;
    if (ec) {
        chatter_printf_warning(
            "ZadIdirovadovadiVir: Connection error during read! Socket closed. %s\n",
            ec.message().c_str());
        close_socket(c->socket);
        return;
    }
    MessagePtr msg(message_from_serilized_data(c->expectedLength, c->frame));
    if (!msg) {
        close_socket(c->socket);
        log_rejected_frame(c);
        return;
    }
    const std::uint32_t token = deliver(comm, msg.get());
    msg.reset();
    write_token(comm, c, token);
}

void write_token(CommunicationObj comm, const IncomingConnectionPtr& c, std::uint32_t token)
{
    c->replyToken = token;
    if (c->replyToken != kTokenAccepted)
        chatter_printf_debug("ZadIdirovadovadiVir: Responding to message with bad response: %u",
                             c->replyToken);
    writeU32le(c->replyBytes.data(), c->replyToken);
    arm_timeout(comm, c, comm->options.incomingTimeoutMs);
    boost::asio::async_write(c->socket, boost::asio::buffer(c->replyBytes),
                             [comm, c](const boost::system::error_code& e, std::size_t) {
                                 handle_write_token(comm, c, e);
                             });
}

void handle_write_token(CommunicationObj comm, const IncomingConnectionPtr& c,
                        const boost::system::error_code& ec)
{
    cancel_timeout(c);
    if (ec) {
        chatter_printf_warning("ZadIdirovadovadiVir: Socket closed due to write token error. %s\n",
                               ec.message().c_str());
        close_socket(c->socket);
        return;
    }
    c->frame.reset();
    c->expectedLength = kNoFrame;
    c->replyToken = 0;
    read_header(comm, c);
    // A peer that waited for the token often sends its next frame at once.
    comm->service->pollBriefly();
}

}  // namespace

void start_reading_frames(CommunicationObj comm, IncomingConnectionPtr connection)
{
    read_header(comm, connection);
}

void log_incoming_closure(CommunicationObj comm, const std::string& text)
{
    comm->incomingClosures->log(chatter_printf_debug, "%s", text.c_str());
}

}  // namespace comms
