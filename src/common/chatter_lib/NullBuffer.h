#pragma once

#include <ostream>
#include <streambuf>

namespace ChatterLib {

// A stream buffer that accepts and discards everything.
class NullBuffer : public std::streambuf {
public:
    NullBuffer() = default;
    ~NullBuffer() override = default;

protected:
    int_type underflow() override;
    int_type uflow() override;
    std::streamsize xsputn(const char_type* text, std::streamsize count) override;
    int_type overflow(int_type c) override;
};

// The console side of every log stream while "system_log_enable" is off. Built on first use,
// which is during the logging library's construction, so it outlives the library.
std::ostream& nullStream();

}  // namespace ChatterLib
