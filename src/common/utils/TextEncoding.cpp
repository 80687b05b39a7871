#include "common/utils/TextEncoding.h"

#include "common/chatter_lib/LogLine.h"
#include "common/utils/IconvConverter.h"

#include <langinfo.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <ostream>
#include <string_view>

namespace {

constexpr char16_t kReplacementCharacter = 0xFFFD;
constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";
// A byte kept through UTF-16 as an unpaired low surrogate (U+DC80..U+DCFF).
constexpr char16_t kEscapedByteBase = 0xDC00;
// What a character the target charset lacks becomes, as the system converter's default character.
constexpr char kDefaultCharacter[] = "?";

std::size_t utf16Length(const char16_t* text)
{
    std::size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Decodes UTF-8 as Unicode recommends for ill-formed input: each maximal subpart
// of an ill-formed sequence becomes one U+FFFD, and decoding resumes at the first
// byte that does not fit (so overlong forms, encoded surrogates, values above
// U+10FFFF and truncated sequences never swallow a following good character).
// With keepBytes each byte of an ill-formed subpart becomes the unpaired surrogate
// U+DC00 + byte instead, which encodeUtf8 turns back into that byte.
std::u16string decodeUtf8(std::string_view bytes, bool keepBytes = false)
{
    std::u16string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t code = 0;
        // Allowed range of the second byte (Table 3-7 of the Unicode standard).
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;  // shorter forms are overlong
            if (lead == 0xED)
                high = 0x9F;  // U+D800..U+DFFF are not characters
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;  // nothing above U+10FFFF
        } else {
            // A continuation byte or a never-valid lead.
            out.push_back(keepBytes ? static_cast<char16_t>(kEscapedByteBase + lead)
                                    : kReplacementCharacter);
            ++i;
            continue;
        }
        std::size_t taken = 1;
        bool complete = true;
        for (; taken < length; ++taken) {
            if (i + taken >= n) {
                complete = false;
                break;
            }
            const unsigned char byte = static_cast<unsigned char>(bytes[i + taken]);
            const bool fits = taken == 1 ? (byte >= low && byte <= high) : isContinuation(byte);
            if (!fits) {
                complete = false;
                break;
            }
            code = (code << 6) | (byte & 0x3F);
        }
        if (!complete) {
            if (keepBytes) {
                for (std::size_t k = 0; k < taken; ++k)
                    out.push_back(static_cast<char16_t>(kEscapedByteBase +
                                                        static_cast<unsigned char>(bytes[i + k])));
            } else {
                out.push_back(kReplacementCharacter);
            }
            i += taken;
            continue;
        }
        i += taken;
        if (code < 0x10000) {
            out.push_back(static_cast<char16_t>(code));
            continue;
        }
        code -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    }
    return out;
}

void appendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Encodes UTF-16 as UTF-8; a surrogate without its partner becomes U+FFFD, except
// that with keepBytes U+DC80..U+DCFF become the bytes that decodeUtf8 kept in them.
std::string encodeUtf8(std::u16string_view units, bool keepBytes = false)
{
    std::string out;
    out.reserve(units.size() * 3);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (isHighSurrogate(unit) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            const char32_t code =
                0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
            appendUtf8(out, code);
            ++i;
            continue;
        }
        if (keepBytes && unit >= kEscapedByteBase + 0x80 && unit <= kEscapedByteBase + 0xFF) {
            out.push_back(static_cast<char>(unit - kEscapedByteBase));
            continue;
        }
        if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(out, kReplacementCharacter);
            continue;
        }
        appendUtf8(out, unit);
    }
    return out;
}

// Length of the UTF-8 sequence that starts rest; our own encoder made it, so it is well formed.
std::size_t utf8SequenceLength(std::string_view rest)
{
    const unsigned char lead = static_cast<unsigned char>(rest.front());
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

std::size_t oneByte(std::string_view)
{
    return 1;
}

// The Unicode tag characters U+E0000 to U+E007F: F3 A0 80 80 to F3 A0 81 BF in UTF-8.
constexpr char kTagProbe[] = "\xF3\xA0\x80\x81";
constexpr std::size_t kTagLength = 4;

std::size_t findTag(std::string_view utf8, std::size_t from)
{
    for (std::size_t i = from; i + kTagLength <= utf8.size(); ++i) {
        if (static_cast<unsigned char>(utf8[i]) == 0xF3 &&
            static_cast<unsigned char>(utf8[i + 1]) == 0xA0 &&
            (static_cast<unsigned char>(utf8[i + 2]) == 0x80 ||
             static_cast<unsigned char>(utf8[i + 2]) == 0x81))
            return i;
    }
    return std::string_view::npos;
}

// Converts well-formed UTF-8. glibc's converters drop the tag characters without a word
// when the target charset lacks them, where the system converter gives the default
// character as for any other character it cannot map; so for such a charset the text
// is converted piece by piece around them and each becomes the default character.
std::string convertFromUtf8(IconvConverter& converter, std::string_view utf8)
{
    std::size_t tag = findTag(utf8, 0);
    if (tag == std::string_view::npos ||
        !converter.convert(kTagProbe, kDefaultCharacter, utf8SequenceLength).empty())
        return converter.convert(utf8, kDefaultCharacter, utf8SequenceLength);
    std::string out;
    std::size_t from = 0;
    for (; tag != std::string_view::npos; tag = findTag(utf8, from)) {
        out +=
            converter.convert(utf8.substr(from, tag - from), kDefaultCharacter, utf8SequenceLength);
        out += kDefaultCharacter;
        from = tag + kTagLength;
    }
    return out + converter.convert(utf8.substr(from), kDefaultCharacter, utf8SequenceLength);
}

std::string charsetOfCodePage(unsigned int codePage)
{
    switch (codePage) {
    case kCodePageAnsi: {
        const char* codeset = nl_langinfo(CODESET);
        return codeset != nullptr && *codeset != 0 ? codeset : "ANSI_X3.4-1968";
    }
    case kCodePageUtf8: return "UTF-8";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 54936: return "GB18030";
    case 65000: return "UTF-7";
    default: break;
    }
    if (codePage >= 28591 && codePage <= 28599)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage);
}

bool isUtf8Charset(const std::string& charset)
{
    std::string name;
    for (const char c : charset) {
        if (c != '-' && c != '_')
            name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return name == "UTF8";
}

}  // namespace

std::string WideCharToCodePage(const char16_t* text, unsigned int codePage)
{
    if (text == nullptr || *text == 0)
        return {};
    try {
        std::string utf8 = encodeUtf8(std::u16string_view(text, utf16Length(text)));
        const std::string charset = charsetOfCodePage(codePage);
        if (isUtf8Charset(charset))
            return utf8;
        IconvConverter converter(charset, "UTF-8");
        if (!converter.isOpen()) {
            logWarning() << "WideCharToCodePage: WideCharToMultiByte returned error:"
                         << static_cast<unsigned int>(converter.openError()) << std::endl;
            return {};
        }
        return convertFromUtf8(converter, utf8);
    } catch (const std::bad_alloc&) {
        logCritical() << "WideCharToCodePage: Could not allocate buffer";
        return {};
    }
}

std::u16string CodePageToWideChar(const char* text, unsigned int codePage)
{
    if (text == nullptr || *text == 0)
        return {};
    try {
        const std::string_view bytes(text, std::strlen(text));
        const std::string charset = charsetOfCodePage(codePage);
        if (isUtf8Charset(charset))
            return decodeUtf8(bytes);
        IconvConverter converter("UTF-8", charset);
        if (!converter.isOpen()) {
            logWarning() << "CodePageToWideChar: MultiByteToWideChar returned error:"
                         << static_cast<unsigned int>(converter.openError()) << std::endl;
            return {};
        }
        return decodeUtf8(converter.convert(bytes, kReplacementUtf8, oneByte));
    } catch (const std::bad_alloc&) {
        logCritical() << "CodePageToWideChar: Failed to allocate memory for buffer" << std::endl;
        return {};
    }
}

std::string WideToUtf8(const char16_t* text)
{
    return WideCharToCodePage(text, kCodePageUtf8);
}
std::string WideToUtf8(const std::u16string& text)
{
    return WideToUtf8(text.c_str());
}
std::u16string Utf8ToWide(const char* text)
{
    return CodePageToWideChar(text, kCodePageUtf8);
}
std::u16string Utf8ToWide(const std::string& text)
{
    return Utf8ToWide(text.c_str());
}

std::string WideToUtf8KeepingBytes(const std::u16string& text)
{
    const std::size_t end = text.find(u'\0');
    return encodeUtf8(std::u16string_view(text).substr(0, end), true);
}

std::u16string Utf8ToWideKeepingBytes(const std::string& text)
{
    return decodeUtf8(std::string_view(text.c_str()), true);
}

std::string AnsiToUtf8(const char* text)
{
    return WideToUtf8(CodePageToWideChar(text, kCodePageAnsi));
}
std::string AnsiToUtf8(const std::string& text)
{
    return AnsiToUtf8(text.c_str());
}
std::string Utf8ToAnsi(const char* text)
{
    return WideCharToCodePage(Utf8ToWide(text).c_str(), kCodePageAnsi);
}
std::string Utf8ToAnsi(const std::string& text)
{
    return Utf8ToAnsi(text.c_str());
}

std::string SystemErrorText(std::uint32_t code)
{
    // strerror_r gives the message in the language and charset of the locale (LC_MESSAGES).
    char buffer[256];
    const char* message = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    return AnsiToUtf8(message) + "\n";
}
