#include "comms/Message.h"

namespace comms {

namespace {

// message_copy gives a container whose read position is at the first part; it
// throws std::bad_alloc rather than return null.
MessagePtr copyOf(message_s* container)
{
    return MessagePtr(message_copy(container));
}

}  // namespace

Message::Message(MessageType type) : m_type(type), m_container(message_create()) {}

Message::Message(MessageType type, message_s* received)
    : m_type(type), m_container(copyOf(received))
{
}

Message::Message(const Message& other)
    : m_type(other.m_type), m_container(copyOf(other.m_container.get()))
{
}

Message& Message::operator=(const Message& other)
{
    if (this == &other)
        return *this;
    // The copy comes first: when it throws, this message keeps its own fields.
    MessagePtr copy = copyOf(other.m_container.get());
    m_container.swap(copy);
    m_type = other.m_type;
    return *this;
}

Message::~Message() = default;

void Message::add_field(std::uint32_t size, const void* data)
{
    message_add_part(m_container.get(), size, data);
}

bool Message::next_field(std::uint32_t* size, const std::uint8_t** data) const
{
    std::uint32_t length = 0;
    const std::uint8_t* bytes = nullptr;
    if (message_next_part(m_container.get(), &length, &bytes) != 0)
        return false;
    *size = length;
    *data = bytes;
    return true;
}

void Message::rewind() const
{
    message_rewind(m_container.get());
}

}  // namespace comms
