/*
 * Turns bytes into hex digits and back, two digits for each byte.
 */
#include "support/Hex.h"

namespace tqtest {

std::string toHex(const void* data, std::size_t length)
{
    static const char kDigits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string hex;
    hex.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        // Unsigned bytes keep both indexes within 0 to 15; 0xAF gives "af".
        hex.push_back(kDigits[bytes[i] >> 4]);
        hex.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return hex;
}

std::string fromHex(const std::string& hex)
{
    std::string bytes;
    // Only whole pairs are read, so "414" gives the single byte 0x41.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace tqtest
