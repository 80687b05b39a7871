// libFuzzer target over the frame parser: any bytes may arrive on the listener.
//
// A frame that parses must serialise back to exactly the same bytes (an independent
// check of the length walk), and every read of the parsed container must stay inside
// the input (AddressSanitizer watches). Build and run: scripts/fuzz-frames.sh.

#include "comms/MessageContainer.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

// The parser logs a CRC mismatch; while fuzzing that goes nowhere.
int chatter_printf_debug(const char*, ...)
{
    return 0;
}

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void exerciseParsed(message_s* msg, const std::uint8_t* data, std::uint32_t size)
{
    const message_buffer_s frame = message_serialize(msg);
    check(frame.length == size && std::memcmp(frame.buffer.get(), data, size) == 0);

    std::uint64_t sum = 0;
    int parts = 0;
    std::uint32_t length = 0;
    const std::uint8_t* part = nullptr;
    while (message_next_part(msg, &length, &part) == 0) {
        sum += length;
        ++parts;
        if (length > 0) {
            volatile std::uint8_t touch = part[0];
            touch = part[length - 1];
            (void)touch;
        }
    }
    check(8 + 4 * static_cast<std::uint64_t>(parts) + sum == size);
    // Skipping never passes the part count.
    message_rewind(msg);
    int skipped = 0;
    while (message_next_part(msg, nullptr, nullptr) == 0)
        ++skipped;
    check(skipped == parts);

    message_parts_crc(msg, 0, -1);
    message_parts_crc(msg, parts / 2, parts);

    // The frame as the only part of an owner: parsing it in place must give it back.
    comms::MessagePtr owner(message_create());
    message_add_part(owner.get(), size, data);
    message_rewind(owner.get());
    check(message_next_part(owner.get(), &length, &part) == 0);
    comms::MessagePtr embedded(message_from_embedded_bytes(owner.get(), length, part));
    check(embedded != nullptr);
    // Claiming more than the owner holds is refused, not read.
    check(message_from_embedded_bytes(owner.get(), length + 1, part) == nullptr);

    comms::MessagePtr copy(message_copy(msg));
    if (parts > 0 && message_remove_part(copy.get(), parts - 1) == 0) {
        const message_buffer_s shorter = message_serialize(copy.get());
        comms::MessagePtr reparsed(message_from_serilized_data(shorter.length, shorter.buffer));
        check(reparsed != nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > std::numeric_limits<std::uint32_t>::max())
        return 0;
    const auto size32 = static_cast<std::uint32_t>(size);
    message_length_from_header(size32, data);
    comms::MessagePtr msg(message_from_bytes(size32, data));
    if (msg)
        exerciseParsed(msg.get(), data, size32);

    // The same bytes with a matching total and CRC, so that the length walk and
    // everything after the CRC check see arbitrary part lengths.
    if (size32 < 8)
        return 0;
    std::vector<std::uint8_t> repaired(data, data + size);
    for (int i = 0; i < 4; ++i)
        repaired[i] = static_cast<std::uint8_t>(size32 >> (8 * i));
    const std::uint32_t crc = message_crc32(repaired.data(), size32 - 4);
    for (int i = 0; i < 4; ++i)
        repaired[size - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    comms::MessagePtr fixed(message_from_bytes(size32, repaired.data()));
    if (fixed)
        exerciseParsed(fixed.get(), repaired.data(), size32);
    return 0;
}
