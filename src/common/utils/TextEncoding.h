#pragma once

// Conversions between the program's UTF-8 text, UTF-16 ("wide") text and the
// locale's own character set ("ANSI"). None of them throws: ill-formed input
// becomes U+FFFD, a conversion the system cannot do is logged and yields the
// empty text. Every operation stops at the first NUL of its input.

#include <cstdint>
#include <string>

// Code page numbers understood by the two general converters.
constexpr unsigned int kCodePageAnsi = 0;  // the locale's charset (nl_langinfo(CODESET))
constexpr unsigned int kCodePageUtf8 = 65001;  // UTF-8

// UTF-16 text to bytes in the given code page. Other code page numbers map to
// iconv's "CP<number>" charsets.
std::string WideCharToCodePage(const char16_t* text, unsigned int codePage);
// Bytes in the given code page to UTF-16 text.
std::u16string CodePageToWideChar(const char* text, unsigned int codePage);

std::string WideToUtf8(const char16_t* text);
std::string WideToUtf8(const std::u16string& text);
std::u16string Utf8ToWide(const char* text);
std::u16string Utf8ToWide(const std::string& text);

// Lossless forms of Utf8ToWide and WideToUtf8 for byte strings that need not be UTF-8
// (file names: a home folder "/home/jos\xE9"). Well-formed UTF-8 converts as usual;
// each byte of an ill-formed part becomes the unpaired surrogate U+DC00 + byte, and
// the way back turns U+DC80..U+DCFF into those bytes again, so the bytes survive a
// round trip through UTF-16. Other unpaired surrogates become U+FFFD.
std::u16string Utf8ToWideKeepingBytes(const std::string& text);
std::string WideToUtf8KeepingBytes(const std::u16string& text);

std::string AnsiToUtf8(const char* text);
std::string AnsiToUtf8(const std::string& text);
std::string Utf8ToAnsi(const char* text);
std::string Utf8ToAnsi(const std::string& text);

// The system's message for an error number, as UTF-8, ending with a line break.
std::string SystemErrorText(std::uint32_t code);
