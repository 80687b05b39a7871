#pragma once

// One accepted connection of the listener: reads frames one after another, hands each
// parsed message to the receive callback and writes back the callback's 4-byte token.
// Lives as long as an operation on it is outstanding. Runs on the Comm thread.

#include "comms/CommunicationObj.h"
#include "comms/WaitDeadline.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/shared_array.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace comms {

struct incoming_connection_s {
    explicit incoming_connection_s(boost::asio::io_context& io);

    boost::asio::ip::tcp::socket socket;
    std::array<unsigned char, 4> header{};
    // The watch over one frame exchange.
    WaitDeadline timer;
    // Bumped whenever the timer is armed or its purpose ends; the timer itself tells
    // whether an exchange is still under way when it fires.
    std::uint32_t generation = 0;
    boost::shared_array<unsigned char> frame;
    std::uint32_t expectedLength = 0xFFFFFFFF;
    std::uint32_t replyToken = 0;
    std::array<unsigned char, 4> replyBytes{};
    // Between frames: the read of the next header is outstanding and the idle watch
    // runs. Set since idleSince.
    bool waitingForHeader = false;
    std::chrono::steady_clock::time_point idleSince;
};

using IncomingConnectionPtr = std::shared_ptr<incoming_connection_s>;

// Starts reading the first frame of a freshly accepted connection.
void start_reading_frames(CommunicationObj comm, IncomingConnectionPtr connection);
// Logs why the transport closes a connection for its limits (too many, idle too long):
// each text once, then at most once per report interval with its count.
void log_incoming_closure(CommunicationObj comm, const std::string& text);

}  // namespace comms
