#pragma once

// One hub message as the program sees it: a type and an ordered list of payload fields.
// The fields are the parts of an owned message container (comms/MessageContainer.h);
// the hub registration client adds and strips the routing header, so a Message only
// ever holds payload. Reading moves the container's read position, which is why one
// message is read by one thread at a time; copies start reading at the first field.

#include "comms/MessageContainer.h"
#include "comms/MessageType.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace comms {

class Message {
public:
    // Every failure to decode a payload.
    class parse_failure : public std::runtime_error {
    public:
        explicit parse_failure(const std::string& what) : std::runtime_error(what) {}
    };
    // A read after the last field.
    class bad_read_past_end : public parse_failure {
    public:
        bad_read_past_end() : parse_failure("No data to read in message.") {}
    };
    // A field of the wrong length, or a string field that cannot be decoded.
    class bad_read_incorrect_data_type : public parse_failure {
    public:
        explicit bad_read_incorrect_data_type(const std::string& what) : parse_failure(what) {}
    };

    // A new message without fields.
    explicit Message(MessageType type);
    // A message over a copy of a received container; the given container stays its
    // owner's and may be destroyed as soon as this returns.
    Message(MessageType type, message_s* received);
    Message(const Message& other);
    Message& operator=(const Message& other);
    virtual ~Message();

    // Appends a copy of the bytes as one new field.
    void add_field(std::uint32_t size, const void* data);
    // The field at the read position (the position advances); false when none is left.
    // The pointer stays valid while the message lives.
    bool next_field(std::uint32_t* size, const std::uint8_t** data) const;
    void rewind() const;

    MessageType type() const { return m_type; }
    void set_type(MessageType type) { m_type = type; }
    // The wrapped container, for the hub registration client.
    message_s* handle() const { return m_container.get(); }

private:
    MessageType m_type;
    MessagePtr m_container;
};

}  // namespace comms
