#pragma once

// The listener's accepted connections that are still open, in the order they came, so
// that the incoming side holds a bounded number of them however many peers connect.
// Comm thread only.

#include <cstddef>
#include <list>
#include <memory>

namespace comms {

struct incoming_connection_s;

class IncomingConnections {
public:
    // A connection just accepted.
    void add(const std::shared_ptr<incoming_connection_s>& connection);
    // The connections still open; those closed or gone since are forgotten.
    std::size_t count();
    // The open connection that has waited longest for its next frame; null when every
    // open connection is busy (its owner being looked up, or a frame under way).
    std::shared_ptr<incoming_connection_s> longestIdle();

private:
    void forgetClosed();

    std::list<std::weak_ptr<incoming_connection_s>> m_connections;
};

}  // namespace comms
