#include "comms/MessageFields.h"

#include "common/chatter_lib/LogLine.h"
#include "comms/LittleEndian.h"
#include "comms/MessageContainer.h"

#include <limits>
#include <ostream>

namespace comms {

namespace {

constexpr std::size_t kLengthSize = 4;
constexpr std::size_t kCrcSize = 4;
const char kUnableToUnserialize[] = "Unable to unserialize. Reason: ";
// The text the readers have always logged, kept stable for whoever greps the logs.
const char kSerializedReadSignature[] =
    "const comms::Message& comms::serialized_read(const comms::Message&, T&) [with T = std::basic_string<char>]";

// A decoding failure with the reason it is reported by.
struct Unreadable {
    const char* reason;
};

// The string inside a field whose checksum has been verified: u32 n, then n bytes.
// The bound is checked in 64 bits against the field's own size, so a length prefix
// that claims more than the field holds never sizes an allocation.
std::string decodeProtected(const std::uint8_t* data, std::size_t size)
{
    if (size < kLengthSize)
        throw Unreadable{"input stream error"};
    const std::uint64_t length = readU32le(data);
    if (kLengthSize + length > size)
        throw Unreadable{"input stream error"};
    return std::string(reinterpret_cast<const char*>(data) + kLengthSize,
                       static_cast<std::size_t>(length));
}

std::string decodeField(const std::uint8_t* data, std::uint32_t size)
{
    if (size < kCrcSize)
        throw Unreadable{"Data length too small."};
    const std::size_t protectedSize = size - kCrcSize;
    const std::uint32_t computed = compute_crc32(data, protectedSize);
    const std::uint32_t trailer = readU32le(data + protectedSize);
    if (computed != trailer) {
        logDebug() << "CRC did not match. From message: " << trailer << "  Calculated: " << computed
                   << std::endl;
        throw Unreadable{"CRC did not match."};
    }
    return decodeProtected(data, protectedSize);
}

}  // namespace

std::uint32_t compute_crc32(const void* data, std::size_t length)
{
    // Fields are a few hundred bytes; the frame routine takes a u32 length.
    return message_crc32(data, static_cast<std::uint32_t>(length));
}

namespace detail {

std::string length_mismatch_text(std::size_t expected, std::uint32_t actual)
{
    return "Incorrect data type. To length: " + std::to_string(expected) +
           " / From length: " + std::to_string(actual);
}

}  // namespace detail

template <>
Message& serialized_write<std::string>(Message& message, const std::string& value)
{
    // Written by hand: an archive's own size type would make the prefix 8 bytes on a
    // 64-bit build, and the peers read 4 on every platform.
    if (value.size() > std::numeric_limits<std::uint32_t>::max() - kLengthSize - kCrcSize)
        throw std::length_error("serialized_write: string too long for a field");
    std::string field(kLengthSize + value.size() + kCrcSize, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(field.data());
    writeU32le(bytes, static_cast<std::uint32_t>(value.size()));
    std::memcpy(bytes + kLengthSize, value.data(), value.size());
    const std::size_t protectedSize = kLengthSize + value.size();
    writeU32le(bytes + protectedSize, compute_crc32(bytes, protectedSize));
    message.add_field(static_cast<std::uint32_t>(field.size()), field.data());
    return message;
}

template <>
const Message& serialized_read<std::string>(const Message& message, std::string& value)
{
    std::uint32_t size = 0;
    const std::uint8_t* data = nullptr;
    if (!message.next_field(&size, &data))
        throw Message::bad_read_past_end();
    try {
        value = decodeField(data, size);
        return message;
    } catch (const Unreadable& failure) {
        const std::string text = std::string(kUnableToUnserialize) + failure.reason;
        logCritical() << kSerializedReadSignature << ": " << text << std::endl;
        throw Message::bad_read_incorrect_data_type(text);
    }
}

}  // namespace comms
