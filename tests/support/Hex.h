#pragma once

#include <cstddef>
#include <string>

// Hex text of bytes and back: lower case, no separators.
namespace tqtest {

std::string toHex(const void* data, std::size_t length);
inline std::string toHex(const std::string& bytes)
{
    return toHex(bytes.data(), bytes.size());
}
// Pairs of hex digits as bytes (a trailing odd digit is ignored).
std::string fromHex(const std::string& hex);

}  // namespace tqtest
