#pragma once

// The dispatcher: a table of typed processors, one per message type, behind the
// message handler's built-in signals. Program code registers any number of handlers per
// type; each is called with the decoded payload values on the Comm thread.
//
// Registration happens before the hub connection exists: the table has no lock and must
// not change while messages can arrive.

#include "comms/MessageHandler.h"
#include "comms/MessageProc.h"

#include <boost/signals2/connection.hpp>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>

namespace comms {

class MessageDispatch : public MessageHandler {
public:
    // A handler registered for a type whose processor decodes other payload types.
    class DuplicateMessageException : public std::logic_error {
    public:
        DuplicateMessageException()
            : std::logic_error("Two MessageProc's are using the same MessageType")
        {
        }
    };

    MessageDispatch();
    ~MessageDispatch() override;

    // Hands the message to the processor of its type; a type without one is dropped
    // silently.
    void dispatch(CommType sender, unsigned short senderPort, MessageType type,
                  unsigned int sequence, const Message& message, bool handled) override;

    // Adds a handler for messages of type T with the payload types P1 (and P2): creates
    // the processor on the type's first registration, throws DuplicateMessageException
    // (table unchanged) when the type's processor decodes other types.
    template <MessageType T, typename P1, typename P2 = NotAParam>
    boost::signals2::connection register_handler(
        const typename MessageProc<T, P1, P2>::Handler& handler)
    {
        using Proc = MessageProc<T, P1, P2>;
        BaseMessageProc* existing = find_proc(T);
        if (!existing)
            existing = add_proc(std::make_unique<Proc>());
        auto* proc = dynamic_cast<Proc*>(existing);
        if (!proc)
            throw DuplicateMessageException();
        return proc->signal.connect(handler);
    }

    // The processor of a type, or null.
    BaseMessageProc* find_proc(MessageType type) const;
    // Enters the processor under its type unless the type has one already (the new one is
    // then dropped); returns the processor in the table for that type.
    BaseMessageProc* add_proc(std::unique_ptr<BaseMessageProc> proc);
    // Marks the type's processor as one whose messages must have a handler: a message of
    // that type arriving without one is logged (and still processed). False when the
    // type has no processor.
    bool mark_required(MessageType type);

private:
    std::map<MessageType, std::unique_ptr<BaseMessageProc>> m_processors;
    std::set<const BaseMessageProc*> m_required;
};

}  // namespace comms
