/*
 * Keeps an ordered list of byte parts and turns it into a checksummed frame and back. A frame is a
 * 4-byte total length, then each part as a 4-byte length with its bytes, then a CRC-32 over
 * everything before it. Parts are views into reference-counted buffers that the message retains,
 * so copying a message or parsing a frame shares bytes instead of duplicating them. Changing the
 * part list drops the cached frame, and the next serialization builds it anew. Reading moves a
 * single cursor kept in the message, under the same lock that covers the parts.
 */
#include "comms/MessageContainer.h"

#include "common/chatter_lib/LogLine.h"
#include "comms/LittleEndian.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

namespace {

constexpr std::uint32_t kMarkerAlive = 0x1E02AF07;
constexpr std::uint32_t kMarkerDead = 0xDEADBEEF;
constexpr std::uint32_t kLengthFieldSize = 4;
constexpr std::uint32_t kCrcFieldSize = 4;
// A message without parts still takes these 8 bytes, so a shorter input is refused before any of
// its fields is read.
constexpr std::uint32_t kEmptyFrameSize = kLengthFieldSize + kCrcFieldSize;

// A view that owns nothing: data points into a buffer which the message's owned list must keep
// alive.
struct Part {
    std::uint32_t length;
    const std::uint8_t* data;
};

// The standard CRC-32 (zlib, Ethernet, PNG): reflected polynomial 0xEDB88320.
constexpr std::uint32_t kCrcPolynomial = 0xEDB88320;
constexpr std::uint32_t kCrcInitial = 0xFFFFFFFF;
constexpr std::uint32_t kCrcFinalXor = 0xFFFFFFFF;

const std::array<std::uint32_t, 256>& crcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        // Entry n is n pushed through eight shift steps. For n = 128 seven shifts bring the set
        // bit down to 1 and the eighth XORs the polynomial into 0, so t[128] is 0xEDB88320 itself.
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? kCrcPolynomial ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// One CRC run over several pieces: start with kCrcInitial, feed, finish with the XOR.
std::uint32_t crcFeed(std::uint32_t state, const std::uint8_t* data, std::size_t length)
{
    const auto& table = crcTable();
    for (std::size_t i = 0; i < length; ++i)
        state = table[(state ^ data[i]) & 0xFF] ^ (state >> 8);
    return state;
}

// Half-open range test: start itself is inside, start + length is not. std::less gives a total
// order even for pointers into unrelated buffers, where a plain < is not guaranteed to.
bool pointerWithin(const void* p, const unsigned char* start, std::uint64_t length)
{
    const std::less<const void*> before;
    return !before(p, start) && before(p, start + length);
}

}  // namespace

struct message_s {
    std::vector<Part> parts;
    // Grows until the message is destroyed: removing a part or dropping the cached frame leaves
    // its buffer here, so pointers handed out earlier stay valid.
    std::vector<message_buffer_s> owned;
    std::uint32_t cursor = 0;
    // The last frame built; length 0 means there is none.
    message_buffer_s cached;
    // Recursive because functions call each other with the lock held, as message_next_part_copy
    // does with message_next_part.
    std::recursive_mutex lock;
    std::uint32_t marker = kMarkerAlive;
};

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

boost::shared_array<unsigned char> newBytes(std::uint32_t length)
{
    // At least one byte, so that a part of length 0 still has a valid pointer.
    return boost::shared_array<unsigned char>(
        std::make_unique<unsigned char[]>(std::max<std::uint32_t>(length, 1)).release());
}

boost::shared_array<unsigned char> copyBytes(std::uint32_t length, const void* data)
{
    boost::shared_array<unsigned char> buffer = newBytes(length);
    if (length > 0)
        std::memcpy(buffer.get(), data, length);
    return buffer;
}

// Turns any int into a valid insert position. With 4 parts, -3 gives 0, 2 stays 2 and 9 gives 4,
// which appends.
std::size_t clampIndex(int index, std::size_t count)
{
    if (index <= 0)
        return 0;
    return std::min<std::size_t>(static_cast<std::size_t>(index), count);
}

void insertShared(message_s* msg, std::size_t position, std::uint32_t length,
                  boost::shared_array<unsigned char> buffer)
{
    // The cached frame describes the old part list and would otherwise be returned by the next
    // message_serialize. The caller already holds the lock.
    message_clear_serialized(msg);
    // Room for the reference first: once the part is in, nothing may throw before its
    // buffer is kept, or the part would point into freed memory.
    msg->owned.reserve(msg->owned.size() + 1);
    msg->parts.insert(msg->parts.begin() + static_cast<std::ptrdiff_t>(position),
                      Part{length, buffer.get()});
    msg->owned.push_back(message_buffer_s{length, std::move(buffer)});
}

// The length walk: every length field must lie before the CRC field and every part
// must end at or before it; the walk has to end exactly there. 64-bit arithmetic, so a
// length near 2^32 cannot wrap the position. Returns false when the frame is malformed.
bool walkParts(const unsigned char* frame, std::uint32_t size, std::vector<Part>* parts)
{
    // Needs size >= 8, which the caller checks, or the subtraction could wrap. A frame with one
    // 3-byte part has size 15, so end is 11: the walk goes from 4 to 8 past the length field, then
    // to 11 and stops exactly there. A part length of 4 would exceed the 3 bytes left and fail.
    const std::uint64_t end = static_cast<std::uint64_t>(size) - kCrcFieldSize;
    std::uint64_t position = kLengthFieldSize;
    while (position < end) {
        if (end - position < kLengthFieldSize)
            return false;
        const std::uint64_t length = comms::readU32le(frame + position);
        position += kLengthFieldSize;
        if (length > end - position)
            return false;
        if (parts)
            parts->push_back(Part{static_cast<std::uint32_t>(length), frame + position});
        position += length;
    }
    return position == end;
}

}  // namespace

message_s* message_create()
{
    return std::make_unique<message_s>().release();
}

// Also clears the caller's pointer, so a second call through the same variable does nothing. The
// inner scope releases the lock before the mutex is destroyed along with the message.
void message_destroy(message_s** msg)
{
    if (!msg || !*msg)
        return;
    std::unique_ptr<message_s> owned(*msg);
    *msg = nullptr;
    {
        Guard guard(owned->lock);
        owned->parts.clear();
        owned->owned.clear();
        owned->cached = message_buffer_s{};
        owned->marker = kMarkerDead;
    }
}

// Shares the buffers and copies only the references, so either message may be destroyed first. The
// cursor is not taken over: the copy reads from its first part.
message_s* message_copy(message_s* src)
{
    auto copy = std::make_unique<message_s>();
    Guard guard(src->lock);
    copy->parts = src->parts;
    copy->owned = src->owned;
    copy->cached = src->cached;
    return copy.release();
}

void message_rewind(message_s* msg)
{
    Guard guard(msg->lock);
    msg->cursor = 0;
}

int message_next_part(message_s* msg, std::uint32_t* length, const std::uint8_t** data)
{
    Guard guard(msg->lock);
    const bool partLeft = msg->cursor < msg->parts.size();
    if (!length || !data) {
        // Stepping over a part: the cursor never passes the part count.
        if (!partLeft)
            return 1;
        ++msg->cursor;
        return 0;
    }
    if (!partLeft) {
        *length = 0;
        *data = nullptr;
        return 1;
    }
    const Part& part = msg->parts[msg->cursor++];
    *length = part.length;
    *data = part.data;
    return 0;
}

int message_next_part_copy(message_s* msg, std::uint32_t size, void* out)
{
    Guard guard(msg->lock);
    std::uint32_t length = 0;
    const std::uint8_t* data = nullptr;
    // The cursor has moved on by the time the length is compared, so a part of the wrong size (-1)
    // is consumed too; 1 means no part was left.
    if (message_next_part(msg, &length, &data) != 0)
        return 1;
    if (length != size)
        return -1;
    if (size > 0)
        std::memcpy(out, data, size);
    return 0;
}

int message_add_part(message_s* msg, std::uint32_t length, const void* data)
{
    // The bytes are copied before the lock is taken, so a failed allocation leaves the message as
    // it was.
    boost::shared_array<unsigned char> buffer = copyBytes(length, data);
    Guard guard(msg->lock);
    insertShared(msg, msg->parts.size(), length, std::move(buffer));
    return 0;
}

int message_add_part_shared(message_s* msg, std::uint32_t length,
                            boost::shared_array<unsigned char> buffer)
{
    Guard guard(msg->lock);
    insertShared(msg, msg->parts.size(), length, std::move(buffer));
    return 0;
}

int message_insert_part(message_s* msg, int index, std::uint32_t length, const void* data)
{
    boost::shared_array<unsigned char> buffer = copyBytes(length, data);
    Guard guard(msg->lock);
    insertShared(msg, clampIndex(index, msg->parts.size()), length, std::move(buffer));
    return 0;
}

int message_insert_part_shared(message_s* msg, int index, std::uint32_t length,
                               boost::shared_array<unsigned char> buffer)
{
    Guard guard(msg->lock);
    insertShared(msg, clampIndex(index, msg->parts.size()), length, std::move(buffer));
    return 0;
}

// Embeds the whole frame of other as one part, sharing its buffer. The lock on other is released
// before the one on msg is taken, so the two are not held together here.
int message_add_message(message_s* msg, message_s* other)
{
    message_buffer_s frame = message_serialize(other);
    return message_add_part_shared(msg, frame.length, std::move(frame.buffer));
}

int message_remove_part(message_s* msg, int index)
{
    Guard guard(msg->lock);
    // Unlike an insert, an index past the last part is an error here rather than clamped; a
    // negative one still means the first part.
    const std::size_t position = index <= 0 ? 0 : static_cast<std::size_t>(index);
    if (position >= msg->parts.size())
        return 1;
    message_clear_serialized(msg);
    msg->parts.erase(msg->parts.begin() + static_cast<std::ptrdiff_t>(position));
    // Later parts have moved down by one index, so reading starts over from the first.
    msg->cursor = 0;
    return 0;
}

// The part at to is excluded: with 4 parts, (1, 3) covers parts 1 and 2, while (2, 1) runs from
// part 2 to the end because to does not lie beyond from. Only the parts' bytes are fed, not their
// length fields.
std::uint32_t message_parts_crc(message_s* msg, int from, int to)
{
    Guard guard(msg->lock);
    const std::size_t count = msg->parts.size();
    const std::size_t first = clampIndex(from, count);
    // A negative from counts as 0 before to is compared with it: (-5, -1) is every part.
    const std::size_t last = to <= std::max(from, 0) ? count : clampIndex(to, count);
    if (first >= last)
        return 0;
    std::uint32_t state = kCrcInitial;
    for (std::size_t i = first; i < last; ++i)
        state = crcFeed(state, msg->parts[i].data, msg->parts[i].length);
    return state ^ kCrcFinalXor;
}

message_buffer_s message_serialize(message_s* msg)
{
    Guard guard(msg->lock);
    // The buffer is shared with whoever received it earlier and can be written through, so its CRC
    // is computed again before reuse; on a mismatch the frame is rebuilt from the parts.
    if (msg->cached.length >= kEmptyFrameSize) {
        const std::uint32_t body = msg->cached.length - kCrcFieldSize;
        if (message_crc32(msg->cached.buffer.get(), body) ==
            comms::readU32le(msg->cached.buffer.get() + body))
            return msg->cached;
        message_clear_serialized(msg);
    }
    // Summed in 64 bits so that large parts cannot wrap the total. Parts of 3 and 0 bytes give 8 +
    // 7 + 4 = 19. A total that does not fit the 32-bit length field yields an empty buffer, which
    // callers recognize by length 0.
    std::uint64_t total = kEmptyFrameSize;
    for (const Part& part : msg->parts)
        total += kLengthFieldSize + static_cast<std::uint64_t>(part.length);
    if (total > std::numeric_limits<std::uint32_t>::max())
        return message_buffer_s{};

    const auto size = static_cast<std::uint32_t>(total);
    boost::shared_array<unsigned char> frame = newBytes(size);
    unsigned char* out = frame.get();
    comms::writeU32le(out, size);
    out += kLengthFieldSize;
    for (const Part& part : msg->parts) {
        comms::writeU32le(out, part.length);
        out += kLengthFieldSize;
        if (part.length > 0)
            std::memcpy(out, part.data, part.length);
        out += part.length;
    }
    // Comes last because the checksum also covers the length field and every part written above.
    comms::writeU32le(out, message_crc32(frame.get(), size - kCrcFieldSize));

    msg->cached = message_buffer_s{size, frame};
    // Kept until destruction so that a pointer from message_serialized_view stays valid.
    msg->owned.push_back(msg->cached);
    return msg->cached;
}

// The pointer belongs to the message and must not be freed by the caller.
void message_serialized_view(message_s* msg, std::uint32_t* length, const std::uint8_t** data)
{
    const message_buffer_s frame = message_serialize(msg);
    *length = frame.length;
    *data = frame.buffer.get();
}

// The caller owns the result and releases it with delete[]; when the frame is too large to build,
// the length is 0 and the pointer null.
void message_serialize_copy(message_s* msg, std::uint32_t* length, std::uint8_t** data)
{
    const message_buffer_s frame = message_serialize(msg);
    *length = frame.length;
    *data = nullptr;
    if (frame.length == 0)
        return;
    auto copy = std::make_unique<std::uint8_t[]>(frame.length);
    std::memcpy(copy.get(), frame.buffer.get(), frame.length);
    *data = copy.release();
}

void message_clear_serialized(message_s* msg)
{
    Guard guard(msg->lock);
    msg->cached = message_buffer_s{};
}

message_s* message_from_serilized_data_with_offset(std::uint32_t size, std::uint32_t offset,
                                                   boost::shared_array<unsigned char> buffer)
{
    return message_from_serilized_buffer_with_offset(size, offset, buffer);
}

// The buffer carries no length of its own, so the caller must guarantee that offset + size bytes
// are readable. The checks run from cheap to costly, and no message is created until all have
// passed.
message_s* message_from_serilized_buffer_with_offset(
    std::uint32_t size, std::uint32_t offset, const boost::shared_array<unsigned char>& buffer)
{
    if (size < kEmptyFrameSize || !buffer)
        return nullptr;
    const unsigned char* frame = buffer.get() + offset;
    if (comms::readU32le(frame) != size)
        return nullptr;
    std::vector<Part> parts;
    if (!walkParts(frame, size, &parts))
        return nullptr;
    const std::uint32_t body = size - kCrcFieldSize;
    if (message_crc32(frame, body) != comms::readU32le(frame + body)) {
        chatter_printf_debug("message_from_serilized_data_with_offset:: CRC incorrect.\n");
        return nullptr;
    }
    auto msg = std::make_unique<message_s>();
    // The recorded length counts from the start of the buffer, not of the frame, because
    // message_from_embedded_bytes measures from there: offset 12 and size 20 are kept as 32.
    msg->owned.push_back(message_buffer_s{
        static_cast<std::uint32_t>(std::min<std::uint64_t>(
            std::uint64_t{offset} + size, std::numeric_limits<std::uint32_t>::max())),
        buffer});
    msg->parts = std::move(parts);
    return msg.release();
}

message_s* message_from_serilized_data(std::uint32_t size,
                                       boost::shared_array<unsigned char> buffer)
{
    return message_from_serilized_buffer_with_offset(size, 0, buffer);
}

message_s* message_from_bytes(std::uint32_t size, const void* bytes)
{
    if (size < kEmptyFrameSize || !bytes)
        return nullptr;
    // Parsing works on a private copy, so the caller's bytes may go away afterwards.
    return message_from_serilized_buffer_with_offset(size, 0, copyBytes(size, bytes));
}

// Parses a frame nested in one of the owner's parts. When the bytes lie in a buffer the owner
// retains, the new message shares that buffer and can outlive the owner; otherwise the bytes are
// copied.
message_s* message_from_embedded_bytes(message_s* owner, std::uint32_t size, const void* bytes)
{
    {
        Guard guard(owner->lock);
        for (const message_buffer_s& owned : owner->owned) {
            if (!pointerWithin(bytes, owned.buffer.get(), owned.length))
                continue;
            const auto offset = static_cast<std::uint32_t>(
                static_cast<const unsigned char*>(bytes) - owned.buffer.get());
            // The frame must lie wholly inside that buffer: reading past its end would
            // read memory that belongs to nobody.
            if (size > owned.length - offset)
                return nullptr;
            return message_from_serilized_buffer_with_offset(size, offset, owned.buffer);
        }
    }
    return message_from_bytes(size, bytes);
}

// The wider signed result keeps -1, for too few bytes, apart from every 32-bit length. The value
// is returned as announced, so the caller has to check its range.
std::int64_t message_length_from_header(std::uint32_t available, const void* bytes)
{
    if (available < kLengthFieldSize)
        return -1;
    return comms::readU32le(static_cast<const unsigned char*>(bytes));
}

std::uint32_t message_header_size()
{
    return kLengthFieldSize;
}

std::uint32_t message_crc32(const void* data, std::uint32_t length)
{
    return crcFeed(kCrcInitial, static_cast<const std::uint8_t*>(data), length) ^ kCrcFinalXor;
}
