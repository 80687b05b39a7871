#pragma once

// The message callback that turns received hub messages into signals. The built-in
// types raise signals of their own (shutdown, ping answer, node notices); then every
// message goes to the virtual dispatch, which comms::MessageDispatch overrides with its
// table of typed processors. Everything here runs on the thread that calls on_message,
// the Comm thread of the hub connection, one message at a time.

#include "comms/CommunicationObj.h"
#include "comms/Message.h"
#include "comms/MessageCallback.h"

#include <boost/signals2/signal.hpp>

namespace comms {

class MessageHandler {
public:
    using SenderSignal = boost::signals2::signal<void(CommType sender, unsigned short senderPort,
                                                      unsigned int sequence)>;
    using NoticeSignal = boost::signals2::signal<void(CommType node, unsigned short port)>;

    MessageHandler();
    virtual ~MessageHandler();
    MessageHandler(const MessageHandler&) = delete;
    MessageHandler& operator=(const MessageHandler&) = delete;

    // The message callback. Decoding failures of the notice payloads and of the
    // processors (Message::parse_failure) leave this call; the caller contains them.
    void on_message(CommType sender, unsigned short senderPort, unsigned int sequence,
                    const Message& message);
    // Called for every message after the built-in signals; handled tells whether one of
    // them was raised. This version does nothing.
    virtual void dispatch(CommType sender, unsigned short senderPort, MessageType type,
                          unsigned int sequence, const Message& message, bool handled);

    // on_message bound to this object, for comms::Communication.
    MessageCallback callback();

    boost::signals2::signal<void()> sig_shutdown;  // type 1, first
    SenderSignal sig_shutdown_from;  // type 1, then
    SenderSignal sig_ping_reply;  // type 7
    // Types 10, 12 and 11: the node id and port read from the payload, not the sender.
    NoticeSignal sig_notice_10;
    NoticeSignal sig_notice_12;
    NoticeSignal sig_notice_11;
};

}  // namespace comms
