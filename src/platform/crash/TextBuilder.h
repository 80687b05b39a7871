#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Builds one line of text in storage the caller owns, without the heap and without stdio,
// so that code running in a damaged process (a crash handler) can format numbers and names.
// The text stays NUL-terminated; what does not fit is cut off silently.
class TextBuilder {
public:
    TextBuilder(char* storage, std::size_t capacity);

    void clear();
    TextBuilder& append(const char* text);
    TextBuilder& append(const char* text, std::size_t length);
    TextBuilder& append(char c);
    // Unsigned decimal, "0" for zero.
    TextBuilder& appendDecimal(std::uint64_t value);
    TextBuilder& appendSigned(std::int64_t value);
    // Lower- or upper-case hexadecimal, padded with zeros to at least minDigits digits.
    TextBuilder& appendHex(std::uint64_t value, int minDigits, bool upperCase = false);
    // An address the way the report prints pointers: 16 upper-case hexadecimal digits.
    TextBuilder& appendPointer(std::uintptr_t address);

    const char* text() const { return buffer; }
    std::size_t size() const { return length; }
    bool truncated() const { return cut; }

private:
    char* buffer;
    std::size_t capacity;
    std::size_t length = 0;
    bool cut = false;
};

}  // namespace platform
