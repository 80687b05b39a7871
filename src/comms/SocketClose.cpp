/*
 * Closes a socket without throwing: errors go into an ignored code, and a closed socket is left
 * alone.
 */
#include "comms/SocketClose.h"

namespace comms {

void close_socket(boost::asio::ip::tcp::socket& socket)
{
    boost::system::error_code ignored;
    if (!socket.is_open())
        return;
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
}

}  // namespace comms
