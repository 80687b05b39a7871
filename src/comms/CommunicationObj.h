#pragma once

// The transport of the hub link: one comm object owns an I/O service run by its own
// "Comm thread", a listener on 127.0.0.1 that answers every received frame with the
// receive callback's token, and the outgoing side that sends frames to a local port
// over pooled connections with time-outs and retries. Every socket and timer handler,
// every receive callback, send completion and call-later function runs on the Comm
// thread.

#include "comms/TransportOptions.h"

#include <boost/asio/io_context.hpp>

#include <cstdint>

struct message_s;

namespace comms {

using CommType = std::uint32_t;  // a node id
using CommId = std::uint16_t;  // a port

struct comm_object_s;
using CommunicationObj = comm_object_s*;

// Called once per parsed incoming frame; the message is destroyed when it returns, and
// the result is written back to the peer as the receipt token (0 = accepted).
using ReceiveCallback = std::uint32_t (*)(CommunicationObj comm, message_s* message, void* user);
// Completion of a send: 0 the peer answered token 0, 1 failed.
using SendDone = void (*)(int status, void* user);
using LaterFunction = void (*)(void* user);

constexpr std::uint32_t kTokenAccepted = 0;
// Answered when the receive callback threw: the frame arrived but was not handled.
constexpr std::uint32_t kTokenReceiveFailed = 1;

}  // namespace comms

// 0: *out holds a running comm object listening on 127.0.0.1 at port (0 = any free
// port); 1: the listener could not be created or its port not read (*out stays null).
int create_communication(std::uint32_t owner, std::uint16_t port, comms::CommunicationObj* out,
                         comms::ReceiveCallback callback, void* user,
                         const comms::TransportOptions& options = comms::TransportOptions());
// Shuts down, joins the Comm thread, frees everything and sets *handle to null.
// Queued and unfinished sends get no completion. Never call it on the Comm thread.
void destroy_communication(comms::CommunicationObj* handle);
// Stops the I/O service: no further handler runs.
void shutdown_communication(comms::CommunicationObj comm);

std::uint16_t communication_port(comms::CommunicationObj comm);
std::uint32_t communication_owner(comms::CommunicationObj comm);
boost::asio::io_context& communication_io_service(comms::CommunicationObj comm);

// Sends msg's frame to port on 127.0.0.1. msg may be changed or destroyed when the
// call returns. done (may be null) is called once on the Comm thread, unless the comm
// object is destroyed first.
void send_message(comms::CommunicationObj comm, message_s* msg, std::uint16_t port,
                  comms::SendDone done, void* user);
// Calls fn(user) on the Comm thread delayMs milliseconds later; a shutdown cancels it.
void call_later(comms::CommunicationObj comm, std::uint32_t delayMs, comms::LaterFunction fn,
                void* user);
