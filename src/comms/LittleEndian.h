/*
 * Converts 16- and 32-bit unsigned integers to and from bytes by shifting, which needs no aligned
 * pointer; the caller provides two or four accessible bytes.
 */
#pragma once

// Every integer on the hub link is little-endian, whatever the host's byte order.

#include <cstdint>

namespace comms {

inline std::uint32_t readU32le(const unsigned char* bytes)
{
    // Each byte is widened first, since shifting a promoted int by 24 could reach its sign bit.
    // The bytes 13 01 00 00 (hex) give 0x113.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline std::uint16_t readU16le(const unsigned char* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline void writeU32le(unsigned char* bytes, std::uint32_t value)
{
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
    bytes[2] = static_cast<unsigned char>(value >> 16);
    bytes[3] = static_cast<unsigned char>(value >> 24);
}

inline void writeU16le(unsigned char* bytes, std::uint16_t value)
{
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
}

}  // namespace comms
