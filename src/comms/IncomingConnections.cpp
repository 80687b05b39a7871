/*
 * Tracks accepted connections through weak references, so the list extends no connection's life;
 * entries that are gone or closed linger until count() sweeps them, and longestIdle() passes over
 * them itself.
 */
#include "comms/IncomingConnections.h"

#include "comms/IncomingConnection.h"

namespace comms {

void IncomingConnections::add(const std::shared_ptr<incoming_connection_s>& connection)
{
    m_connections.push_back(connection);
}

std::size_t IncomingConnections::count()
{
    forgetClosed();
    return m_connections.size();
}

std::shared_ptr<incoming_connection_s> IncomingConnections::longestIdle()
{
    std::shared_ptr<incoming_connection_s> found;
    for (const std::weak_ptr<incoming_connection_s>& entry : m_connections) {
        std::shared_ptr<incoming_connection_s> connection = entry.lock();
        if (!connection || !connection->socket.is_open() || !connection->waitingForHeader)
            continue;
        // Strictly earlier, so of two connections idle since the same moment the one accepted
        // first is kept.
        if (!found || connection->idleSince < found->idleSince)
            found = std::move(connection);
    }
    return found;
}

void IncomingConnections::forgetClosed()
{
    m_connections.remove_if([](const std::weak_ptr<incoming_connection_s>& entry) {
        const std::shared_ptr<incoming_connection_s> connection = entry.lock();
        return !connection || !connection->socket.is_open();
    });
}

}  // namespace comms
