/*
 * Routes each message to the processor entered under its type, which decodes the payload and calls
 * the handlers. A processor must be entered before it can be marked required, since marking looks
 * it up in the table. Dispatch then consults both the table and the marks.
 */
#include "comms/MessageDispatch.h"

#include "common/chatter_lib/LogLine.h"

namespace comms {

MessageDispatch::MessageDispatch() = default;

// The processors go before the handler part's signals.
MessageDispatch::~MessageDispatch()
{
    // The set holds bare pointers to the processors, so it is emptied before they are destroyed.
    m_required.clear();
    m_processors.clear();
}

void MessageDispatch::dispatch(CommType sender, unsigned short senderPort, MessageType type,
                               unsigned int sequence, const Message& message, bool)
{
    BaseMessageProc* proc = find_proc(type);
    if (!proc)
        return;
    if (m_required.count(proc) != 0 && !proc->has_handlers())
        chatter_printf_fatal("Required message not handled: %d\n", static_cast<int>(type));
    proc->process_message(sender, senderPort, sequence, message);
}

BaseMessageProc* MessageDispatch::find_proc(MessageType type) const
{
    const auto it = m_processors.find(type);
    return it == m_processors.end() ? nullptr : it->second.get();
}

BaseMessageProc* MessageDispatch::add_proc(std::unique_ptr<BaseMessageProc> proc)
{
    // Read before the move, after which proc may already be empty.
    const MessageType type = proc->type();
    const auto inserted = m_processors.emplace(type, std::move(proc));
    return inserted.first->second.get();
}

bool MessageDispatch::mark_required(MessageType type)
{
    BaseMessageProc* proc = find_proc(type);
    if (!proc)
        return false;
    m_required.insert(proc);
    return true;
}

}  // namespace comms
