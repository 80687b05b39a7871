#pragma once

#include <iconv.h>

#include <cstddef>
#include <string>
#include <string_view>

// Owns one iconv conversion descriptor and converts whole texts with it.
// Bytes the converter cannot take (ill-formed input, or a character the target
// charset lacks) are replaced instead of stopping the conversion.
class IconvConverter {
public:
    // How many input bytes one replaced character takes, counted from its first byte.
    using SkipLength = std::size_t (*)(std::string_view rest);

    IconvConverter(const std::string& toCharset, const std::string& fromCharset);
    ~IconvConverter();
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    bool isOpen() const { return descriptor != invalidDescriptor(); }
    // errno of the failed iconv_open, 0 when open.
    int openError() const { return openErrno; }

    // Converts all of input. Where iconv refuses a character, appends replacement
    // (given in the target charset) and goes on after skip(rest) input bytes; a
    // truncated character at the end becomes one replacement.
    std::string convert(std::string_view input, std::string_view replacement, SkipLength skip);

private:
    void finish(std::string& output);
    static iconv_t invalidDescriptor() { return reinterpret_cast<iconv_t>(-1); }

    iconv_t descriptor;
    int openErrno = 0;
};
