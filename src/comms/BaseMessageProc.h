#pragma once

// One entry of the dispatcher's table: decodes the payload of one message type and
// hands the values to the handlers registered for it.

#include "comms/CommunicationObj.h"
#include "comms/Message.h"

namespace comms {

class BaseMessageProc {
public:
    explicit BaseMessageProc(MessageType type) : m_type(type) {}
    virtual ~BaseMessageProc();
    BaseMessageProc(const BaseMessageProc&) = delete;
    BaseMessageProc& operator=(const BaseMessageProc&) = delete;

    // Decodes from the first field, whatever was read before, and calls the handlers
    // in their registration order. A payload that does not decode throws a
    // Message::parse_failure and calls no handler.
    virtual void process_message(CommType sender, unsigned short senderPort, unsigned int sequence,
                                 const Message& message) = 0;
    // Whether at least one handler is connected.
    virtual bool has_handlers() const = 0;

    MessageType type() const { return m_type; }

private:
    MessageType m_type;
};

}  // namespace comms
