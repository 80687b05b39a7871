#pragma once

// Self-checking value data for the tests of atomic replacement: the data of sequence
// number n has a length and every byte fixed by n, so a read that mixed two writes, or
// stopped inside one, is always detected.

#include <cstdint>
#include <string>
#include <vector>

namespace tqtest {

inline constexpr std::size_t kPayloadMaxBytes = 8192;

inline std::size_t payloadLength(unsigned seq)
{
    return seq % 2 == 0 ? 600 : 3000 + (seq % 7) * 500;  // at most 6000 bytes
}

inline unsigned char payloadByte(unsigned seq, std::size_t i)
{
    return static_cast<unsigned char>((seq * 131u + i * 7u) & 0xFF);
}

inline std::vector<unsigned char> payload(unsigned seq)
{
    std::vector<unsigned char> data(payloadLength(seq));
    for (int k = 0; k < 4; ++k)
        data[k] = static_cast<unsigned char>(seq >> (8 * k));
    for (std::size_t i = 4; i < data.size(); ++i)
        data[i] = payloadByte(seq, i);
    return data;
}

inline bool checkPayload(const unsigned char* data, std::size_t size, unsigned& seq)
{
    if (size < 4)
        return false;
    seq = data[0] | data[1] << 8 | data[2] << 16 | static_cast<unsigned>(data[3]) << 24;
    if (size != payloadLength(seq))
        return false;
    for (std::size_t i = 4; i < size; ++i) {
        if (data[i] != payloadByte(seq, i))
            return false;
    }
    return true;
}

// REG_SZ data as the suite stores it: UTF-16LE code units, no terminator.
inline std::vector<unsigned char> textData(const std::u16string& text)
{
    std::vector<unsigned char> data;
    for (char16_t unit : text) {
        data.push_back(static_cast<unsigned char>(unit & 0xFF));
        data.push_back(static_cast<unsigned char>(unit >> 8));
    }
    return data;
}

inline std::u16string dataText(const unsigned char* data, std::size_t size)
{
    std::u16string text;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    return text;
}

}  // namespace tqtest
