/*
 * Reports writes as done and reads as at end of file.
 */
#include "common/chatter_lib/NullBuffer.h"

namespace ChatterLib {

NullBuffer::int_type NullBuffer::underflow()
{
    return traits_type::eof();
}

NullBuffer::int_type NullBuffer::uflow()
{
    return traits_type::eof();
}

std::streamsize NullBuffer::xsputn(const char_type*, std::streamsize count)
{
    return count;
}

NullBuffer::int_type NullBuffer::overflow(int_type c)
{
    // Returning eof would signal failure, so it is mapped to another value.
    return traits_type::not_eof(c);
}

std::ostream& nullStream()
{
    // Declared before the stream, so it is destroyed after it.
    static NullBuffer buffer;
    static std::ostream stream(&buffer);
    return stream;
}

}  // namespace ChatterLib
