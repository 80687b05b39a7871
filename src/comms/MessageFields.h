#pragma once

// How typed values become payload fields of a comms::Message.
//
// A fixed-size value (a node id, an int, a port, Basin::DumpDetail, a byte) is one raw
// field: the value's bytes, little-endian, exactly sizeof(T) long. It is written with
// Message::add_field(sizeof value, &value) and read with read_fixed.
//
// A string is one self-checking field:
//   offset 0      u32 n, the string's length (4 bytes on every platform)
//   offset 4      the n bytes, no terminator
//   offset 4 + n  u32 CRC-32 of bytes 0 to 4 + n - 1
// so the empty string is 00 00 00 00 1C DF 44 21 and "abc" is
// 03 00 00 00 61 62 63 33 5D E1 66.
//
// Each function takes the message first and returns it, so calls can be chained. The
// readers throw Message::bad_read_past_end when no field is left and
// Message::bad_read_incorrect_data_type when the field does not decode; the field
// counts as read either way.

#include "comms/Message.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace comms {

// The standard CRC-32 (zlib's), the one the frames use.
std::uint32_t compute_crc32(const void* data, std::size_t length);

namespace detail {
std::string length_mismatch_text(std::size_t expected, std::uint32_t actual);
}

template <typename T>
const Message& read_fixed(const Message& message, T& value)
{
    static_assert(std::is_trivially_copyable_v<T>, "read_fixed copies raw bytes");
    // The host's byte order is the wire's: every supported platform is little-endian.
    std::uint32_t size = 0;
    const std::uint8_t* data = nullptr;
    if (!message.next_field(&size, &data))
        throw Message::bad_read_past_end();
    if (size != sizeof(T))
        throw Message::bad_read_incorrect_data_type(detail::length_mismatch_text(sizeof(T), size));
    std::memcpy(&value, data, sizeof(T));
    return message;
}

// Defined for std::string.
template <typename T>
Message& serialized_write(Message& message, const T& value);
template <typename T>
const Message& serialized_read(const Message& message, T& value);

template <>
Message& serialized_write<std::string>(Message& message, const std::string& value);
template <>
const Message& serialized_read<std::string>(const Message& message, std::string& value);

}  // namespace comms
