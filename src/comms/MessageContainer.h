#pragma once

// The message container of the hub link: an ordered list of byte-string parts with a
// read cursor, and its serialised form, the frame that travels over TCP:
//
//   u32 total (the whole frame, this field and the CRC included)
//   per part: u32 length, the bytes
//   u32 CRC-32 of every byte before it
//
// All integers are little-endian. The calls form a C-style interface: free functions
// on a pointer to a message_s, 0 = success, and whoever receives a container from a
// create, copy or parse call destroys it with message_destroy (or holds it in a
// comms::MessagePtr). Every call on one container holds that container's recursive
// lock for its whole duration, so any thread may call any function.

#include <boost/shared_array.hpp>

#include <cstdint>
#include <memory>

struct message_s;

// A frame (or any buffer) with its length.
struct message_buffer_s {
    std::uint32_t length = 0;
    boost::shared_array<unsigned char> buffer;
};

// Life cycle.
message_s* message_create();
void message_destroy(message_s** msg);
message_s* message_copy(message_s* src);

// Reading the parts in order.
void message_rewind(message_s* msg);
// 0: *length and *data describe the next part and the cursor advances; 1: no part is
// left (*length = 0, *data = null). With a null length or data the call only steps
// over one part, and returns 1 when there is none left.
int message_next_part(message_s* msg, std::uint32_t* length, const std::uint8_t** data);
// 0: the next part has exactly size bytes, copied to out; -1: it has another length
// (nothing copied, the part is consumed all the same); 1: no part left.
int message_next_part_copy(message_s* msg, std::uint32_t size, void* out);

// Changing the parts; each drops the cached frame.
int message_add_part(message_s* msg, std::uint32_t length, const void* data);
int message_add_part_shared(message_s* msg, std::uint32_t length,
                            boost::shared_array<unsigned char> buffer);
int message_insert_part(message_s* msg, int index, std::uint32_t length, const void* data);
int message_insert_part_shared(message_s* msg, int index, std::uint32_t length,
                               boost::shared_array<unsigned char> buffer);
int message_add_message(message_s* msg, message_s* other);
int message_remove_part(message_s* msg, int index);

// CRC-32 over the data bytes of parts [from, to); to <= from means up to the last part.
std::uint32_t message_parts_crc(message_s* msg, int from, int to);

// The frame. A container whose frame would not fit the u32 total field serialises to
// length 0 with no buffer.
message_buffer_s message_serialize(message_s* msg);
void message_serialized_view(message_s* msg, std::uint32_t* length, const std::uint8_t** data);
// The frame copied into a new array that the caller frees with delete[].
void message_serialize_copy(message_s* msg, std::uint32_t* length, std::uint8_t** data);
void message_clear_serialized(message_s* msg);

// Parsing a frame; null when it is rejected. The parts point into the given buffer.
message_s* message_from_serilized_data_with_offset(std::uint32_t size, std::uint32_t offset,
                                                   boost::shared_array<unsigned char> buffer);
message_s* message_from_serilized_buffer_with_offset(
    std::uint32_t size, std::uint32_t offset, const boost::shared_array<unsigned char>& buffer);
message_s* message_from_serilized_data(std::uint32_t size,
                                       boost::shared_array<unsigned char> buffer);
message_s* message_from_bytes(std::uint32_t size, const void* bytes);
// Parses in place when bytes lies inside one of owner's buffers; a frame that starts
// there but would run past that buffer's end is rejected.
message_s* message_from_embedded_bytes(message_s* owner, std::uint32_t size, const void* bytes);

// -1 when fewer than 4 bytes are available, else the frame's total field.
std::int64_t message_length_from_header(std::uint32_t available, const void* bytes);
std::uint32_t message_header_size();
std::uint32_t message_crc32(const void* data, std::uint32_t length);

namespace comms {

// Owns a container: message_destroy when it goes.
struct MessageDeleter {
    void operator()(message_s* msg) const { message_destroy(&msg); }
};
using MessagePtr = std::unique_ptr<message_s, MessageDeleter>;

}  // namespace comms
