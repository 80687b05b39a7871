/*
 * Turns stream writes into ring entries. xsputn cuts a chunk at its line feeds, overflow takes
 * single characters, and both hand their pieces to pushLine. No text is kept between calls, so a
 * line written in two chunks becomes two entries.
 */
#include "common/chatter_lib/CircularBufferedStreamBuffer.h"

#include "common/chatter_lib/CircularBuffer.h"

#include <cstring>

namespace ChatterLib {

namespace {

// The check-in heartbeat that the program writes to standard output; it is no log line.
bool isCheckInMarker(const char* text, std::streamsize count)
{
    // The whole chunk must match; a marker with other text around it is logged.
    return (count == 3 && std::memcmp(text, "\x06\r\n", 3) == 0) ||
           (count == 2 && std::memcmp(text, "\x06\n", 2) == 0);
}

}  // namespace

CircularBufferedStreamBuffer::CircularBufferedStreamBuffer(boost::shared_ptr<CircularBuffer> ring)
    : ring(std::move(ring))
{
}

CircularBufferedStreamBuffer::~CircularBufferedStreamBuffer() = default;

void CircularBufferedStreamBuffer::SetCircularBuffer(boost::shared_ptr<CircularBuffer> newRing)
{
    ring = std::move(newRing);
}

boost::shared_ptr<CircularBuffer> CircularBufferedStreamBuffer::GetCircularBuffer() const
{
    return ring;
}

std::streamsize CircularBufferedStreamBuffer::xsputn(const char_type* text, std::streamsize count)
{
    if (count <= 0)
        return 0;
    if (isCheckInMarker(text, count))
        return count;
    const char* position = text;
    const char* const end = text + count;
    for (;;) {
        // The ring stores a line up to its first NUL, so the search for a line feed ends there too.
        const std::size_t rest = static_cast<std::size_t>(end - position);
        const std::size_t searchable = strnlen(position, rest);
        const void* found = std::memchr(position, '\n', searchable);
        if (!found) {
            // Also reached when a NUL precedes the next line feed: of "a\0b\nc" the ring keeps "a"
            // and the rest is dropped.
            pushLine(position, rest);
            return count;
        }
        const char* lineFeed = static_cast<const char*>(found);
        pushLine(position, static_cast<std::size_t>(lineFeed - position));
        position = lineFeed + 1;
        // A closing line feed adds no empty entry: "a\nb\n" gives "a" and "b", but "a\n\n" gives
        // "a" and an empty one.
        if (position == end)
            return count;
    }
}

CircularBufferedStreamBuffer::int_type CircularBufferedStreamBuffer::overflow(int_type c)
{
    // A line feed sent alone, as std::endl does, becomes an empty entry.
    if (traits_type::eq_int_type(c, traits_type::eof()) || traits_type::to_char_type(c) == '\n') {
        pushLine("", 0);
        return c;
    }
    const char character = traits_type::to_char_type(c);
    pushLine(&character, 1);
    return c;
}

void CircularBufferedStreamBuffer::pushLine(const char* text, std::size_t length)
{
    // Without a ring the text is discarded.
    if (ring)
        ring->push_back(text, length);
}

}  // namespace ChatterLib
