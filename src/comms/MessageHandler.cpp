/*
 * Raises the built-in signals for a received message, then passes it to the virtual dispatch
 * whether or not a signal was raised. A notice's payload is read here and the message rewound, so
 * dispatch starts at the first field again. Slots run inside the call, before dispatch.
 */
#include "comms/MessageHandler.h"

#include "comms/MessageFields.h"

#include <boost/bind/bind.hpp>

namespace comms {

namespace {

void emitNotice(MessageHandler::NoticeSignal& signal, const Message& message)
{
    CommType node = 0;
    unsigned short port = 0;
    // The inner call runs first, so the node id is taken before the port; a failed read throws
    // past both the signal and the dispatch.
    read_fixed(read_fixed(message, node), port);
    // The processors read the payload again from its first field.
    message.rewind();
    signal(node, port);
}

}  // namespace

MessageHandler::MessageHandler() = default;

MessageHandler::~MessageHandler() = default;

void MessageHandler::on_message(CommType sender, unsigned short senderPort, unsigned int sequence,
                                const Message& message)
{
    const MessageType type = message.type();
    bool handled = true;
    switch (type) {
    case kMsgShutdown:
        sig_shutdown();
        sig_shutdown_from(sender, senderPort, sequence);
        break;
    case kMsgPingReply: sig_ping_reply(sender, senderPort, sequence); break;
    case kMsgNotice10: emitNotice(sig_notice_10, message); break;
    case kMsgNotice11: emitNotice(sig_notice_11, message); break;
    case kMsgNotice12: emitNotice(sig_notice_12, message); break;
    default: handled = false; break;
    }
    dispatch(sender, senderPort, type, sequence, message, handled);
}

void MessageHandler::dispatch(CommType, unsigned short, MessageType, unsigned int, const Message&,
                              bool)
{
}

MessageCallback MessageHandler::callback()
{
    using namespace boost::placeholders;
    // Binds a bare pointer: the handler must outlive every copy of the callback.
    return boost::bind(&MessageHandler::on_message, this, _1, _2, _3, _4);
}

}  // namespace comms
