#pragma once

// Frames computed by tests/comms/golden_frames.py (Python's struct and zlib), by name.

#include "support/Hex.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Runs the script once per process; throws when it cannot.
const std::map<std::string, Bytes>& goldenFrames();
const Bytes& goldenFrame(const std::string& name);

inline std::string toHex(const std::uint8_t* data, std::size_t length)
{
    return tqtest::toHex(data, length);
}
inline std::string toHex(const Bytes& bytes)
{
    return toHex(bytes.data(), bytes.size());
}
Bytes fromHex(const std::string& hex);
