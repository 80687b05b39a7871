// libFuzzer target over the text conversions on arbitrary bytes: UTF-8 to UTF-16 and
// back, and the 8-bit code pages. Every text from a registry value, the environment or
// a file passes through them.
//
// Checked against glibc's iconv in its strict mode (which refuses ill-formed input):
//   - valid UTF-8 converts to the UTF-16 iconv gives, and back to the same bytes;
//   - ill-formed UTF-8 gives well-formed UTF-16 with at least one U+FFFD, converting it
//     again changes nothing, and decoding resumes at every ASCII byte (the text split
//     there converts to the two halves' conversions joined);
//   - any UTF-16 gives valid UTF-8 that converts back to it, each unpaired surrogate
//     becoming U+FFFD;
//   - a single-byte code page turns every byte into one UTF-16 unit, and the locale's
//     charset (ASCII here) turns every byte above 0x7F into one U+FFFD;
//   - everything stops at the first NUL.

#include "common/utils/TextEncoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr unsigned int kCodePageWesternEuropean = 1252;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// glibc's strict conversion from UTF-8 to UTF-16LE; nothing when it refuses the input.
std::optional<std::u16string> iconvUtf8ToUtf16(const std::string& text)
{
    iconv_t descriptor = iconv_open("UTF-16LE", "UTF-8");
    check(descriptor != reinterpret_cast<iconv_t>(-1));
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* to = &out[0];
    std::size_t outLeft = out.size();
    const std::size_t result = iconv(descriptor, &in, &inLeft, &to, &outLeft);
    iconv_close(descriptor);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0)
        return std::nullopt;
    const std::size_t bytes = out.size() - outLeft;
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes; i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(out[i]) |
                                              static_cast<unsigned char>(out[i + 1]) << 8));
    return units;
}

bool isHigh(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLow(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The UTF-16 text with every surrogate that has no partner replaced.
std::u16string pairedOnly(const std::u16string& units)
{
    std::u16string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (isHigh(units[i]) && i + 1 < units.size() && isLow(units[i + 1])) {
            out.push_back(units[i]);
            out.push_back(units[++i]);
        } else if (isHigh(units[i]) || isLow(units[i])) {
            out.push_back(kReplacement);
        } else {
            out.push_back(units[i]);
        }
    }
    return out;
}

bool wellFormed(const std::u16string& units)
{
    return pairedOnly(units) == units;
}

void checkUtf8(const std::string& text)
{
    const std::u16string wide = Utf8ToWide(text);
    check(wellFormed(wide));
    check(Utf8ToWide(text.c_str()) == wide);
    const std::optional<std::u16string> strict = iconvUtf8ToUtf16(text);
    if (strict) {
        check(wide == *strict);
        check(WideToUtf8(wide) == text);
        return;
    }
    check(wide.find(kReplacement) != std::u16string::npos);
    const std::string again = WideToUtf8(wide);
    check(iconvUtf8ToUtf16(again) == wide);
    check(Utf8ToWide(again) == wide);
    // An ASCII byte is never part of an ill-formed sequence before it.
    const auto ascii =
        std::find_if(text.begin() + static_cast<std::ptrdiff_t>(text.size() / 2), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii != text.end()) {
        const std::size_t at = static_cast<std::size_t>(ascii - text.begin());
        check(Utf8ToWide(text.substr(0, at)) + Utf8ToWide(text.substr(at)) == wide);
    }
}

void checkUtf16(const std::uint8_t* data, std::size_t size)
{
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const char16_t unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    const std::string utf8 = WideToUtf8(units);
    check(WideToUtf8(units.c_str()) == utf8);
    const std::optional<std::u16string> strict = iconvUtf8ToUtf16(utf8);
    check(strict && *strict == pairedOnly(units));
    check(Utf8ToWide(utf8) == pairedOnly(units));
}

void checkSingleByte(const std::string& text)
{
    check(CodePageToWideChar(text.c_str(), kCodePageWesternEuropean).size() == text.size());
    // The fuzzer runs in the "C" locale, whose charset is ASCII.
    const std::u16string ansi = CodePageToWideChar(text.c_str(), kCodePageAnsi);
    check(ansi.size() == text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        check(ansi[i] == (byte < 0x80 ? char16_t(byte) : kReplacement));
    }
    check(AnsiToUtf8(text) == WideToUtf8(ansi));
    // Back to ASCII: every character that is not ASCII becomes one default character.
    const std::u16string wide = Utf8ToWide(text);
    const std::string back = Utf8ToAnsi(text);
    std::size_t characters = 0;
    for (std::size_t i = 0; i < wide.size(); ++i)
        characters += !(isHigh(wide[i]) && i + 1 < wide.size() && isLow(wide[i + 1]));
    check(back.size() == characters);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = bytes.substr(0, bytes.find('\0'));
    check(Utf8ToWide(bytes) == Utf8ToWide(text));
    checkUtf8(text);
    checkUtf16(data, size);
    checkSingleByte(text);
    return 0;
}
