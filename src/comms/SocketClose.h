#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace comms {

// Shuts down the sending side (errors ignored), then closes the socket. A pending
// operation on it completes with an abort.
void close_socket(boost::asio::ip::tcp::socket& socket);

}  // namespace comms
