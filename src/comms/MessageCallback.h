#pragma once

// The message callback of the hub connection: every message routed to this program,
// with the sender's node id, the sender's port and the message's sequence number.
// Runs on the Comm thread.

#include "comms/CommunicationObj.h"
#include "comms/Message.h"

#include <boost/function.hpp>

namespace comms {

using MessageCallback = boost::function<void(CommType sender, unsigned short senderPort,
                                             unsigned int sequence, const Message& message)>;

}  // namespace comms
