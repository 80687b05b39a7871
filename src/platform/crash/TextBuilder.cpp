/*
 * Formats text and numbers into a fixed buffer, with all appending going through the counted
 * overload, which alone adds characters and sets cut. The number functions collect digits lowest
 * first in a small stack array, then append them in reverse. Once the buffer is full, later
 * appends leave the text unchanged until clear empties it.
 */
#include "platform/crash/TextBuilder.h"

namespace platform {

namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr int kPointerDigits = 16;

}  // namespace

TextBuilder::TextBuilder(char* storage, std::size_t capacity) : buffer(storage), capacity(capacity)
{
    clear();
}

void TextBuilder::clear()
{
    length = 0;
    cut = false;
    if (capacity > 0)
        buffer[0] = '\0';
}

TextBuilder& TextBuilder::append(const char* text, std::size_t count)
{
    // Without room for even the terminator nothing is written, and cut stays false.
    if (capacity == 0)
        return *this;
    for (std::size_t i = 0; i < count; ++i) {
        // One byte stays reserved for the terminator: capacity 8 holds 7 characters.
        if (length + 1 >= capacity) {
            cut = true;
            break;
        }
        buffer[length++] = text[i];
    }
    buffer[length] = '\0';
    return *this;
}

TextBuilder& TextBuilder::append(const char* text)
{
    if (text == nullptr)
        return *this;
    std::size_t count = 0;
    while (text[count] != '\0')
        ++count;
    return append(text, count);
}

TextBuilder& TextBuilder::append(char c)
{
    return append(&c, 1);
}

TextBuilder& TextBuilder::appendDecimal(std::uint64_t value)
{
    // The largest 64-bit value has 20 decimal digits.
    char digits[20];
    int count = 0;
    // Runs at least once, so zero yields a digit; 507 is stored as 7, 0, 5.
    do {
        digits[count++] = kLowerDigits[value % 10];
        value /= 10;
    } while (value != 0);
    while (count > 0)
        append(digits[--count]);
    return *this;
}

TextBuilder& TextBuilder::appendSigned(std::int64_t value)
{
    if (value >= 0)
        return appendDecimal(static_cast<std::uint64_t>(value));
    append('-');
    // Negate in unsigned arithmetic so that the smallest value does not overflow.
    return appendDecimal(0 - static_cast<std::uint64_t>(value));
}

TextBuilder& TextBuilder::appendHex(std::uint64_t value, int minDigits, bool upperCase)
{
    const char* table = upperCase ? kUpperDigits : kLowerDigits;
    char digits[16];
    int count = 0;
    do {
        digits[count++] = table[value & 0xF];
        value >>= 4;
    } while (value != 0);
    // Value 0x2A with minDigits 4 gives two zeros, then 2a; longer values are not shortened.
    for (int pad = count; pad < minDigits; ++pad)
        append('0');
    while (count > 0)
        append(digits[--count]);
    return *this;
}

TextBuilder& TextBuilder::appendPointer(std::uintptr_t address)
{
    return appendHex(address, kPointerDigits, true);
}

}  // namespace platform
