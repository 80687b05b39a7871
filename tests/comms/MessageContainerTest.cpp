// The message container and its frame, checked against frames that Python's struct and
// zlib computed (tests/comms/golden_frames.py).

#include "comms/GoldenFrames.h"
#include "comms/HubClient.h"
#include "comms/MessageContainer.h"
#include "support/LogRing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using tqtest::LogRing;

using comms::MessagePtr;

namespace {

// Builds a message with one part per string, in order. The size is passed explicitly, so an empty
// string still becomes a part of length zero and zero bytes inside a string are kept.
MessagePtr withParts(std::initializer_list<std::string> parts)
{
    MessagePtr msg(message_create());
    for (const std::string& part : parts)
        message_add_part(msg.get(), static_cast<std::uint32_t>(part.size()), part.data());
    return msg;
}

std::string serialized(message_s* msg)
{
    const message_buffer_s frame = message_serialize(msg);
    return toHex(frame.buffer.get(), frame.length);
}

// Rewinds before and after reading, so the result covers all parts wherever the message stood and
// leaves it at its first part. The strings are copies and stay valid once the message is gone.
std::vector<std::string> partsOf(message_s* msg)
{
    std::vector<std::string> parts;
    message_rewind(msg);
    std::uint32_t length = 0;
    const std::uint8_t* data = nullptr;
    while (message_next_part(msg, &length, &data) == 0)
        parts.emplace_back(reinterpret_cast<const char*>(data), length);
    message_rewind(msg);
    return parts;
}

// Holds null when the bytes are rejected, which is what the malformed-frame tests compare against.
MessagePtr parse(const Bytes& bytes)
{
    return MessagePtr(message_from_bytes(static_cast<std::uint32_t>(bytes.size()), bytes.data()));
}

// The array comes from new[], and release() hands it to the shared_array, which frees it with
// delete[]. The fill value lets a test recognise bytes outside the frame.
boost::shared_array<unsigned char> sharedBytes(std::size_t size, unsigned char fill = 0)
{
    boost::shared_array<unsigned char> buffer(std::make_unique<unsigned char[]>(size).release());
    std::memset(buffer.get(), fill, size);
    return buffer;
}

// The explicit length of 20 keeps the ten zero bytes after the ten letters; built from the literal
// alone, the string would end at the first zero.
const std::string kName("Screenshot\0\0\0\0\0\0\0\0\0\0", 20);

}  // namespace

TEST(MessageFrame, SerialisesToTheGoldenFrames)
{
    EXPECT_EQ(serialized(withParts({}).get()), toHex(goldenFrame("empty")));
    EXPECT_EQ(serialized(withParts({"abc"}).get()), toHex(goldenFrame("abc")));
    EXPECT_EQ(serialized(withParts({"", "x"}).get()), toHex(goldenFrame("zero_length_part")));
}

TEST(MessageFrame, HubHeaderFramesMatchTheGoldenFrames)
{
    MessagePtr registration = withParts({kName});
    // The name is already in the message when the header is built, and the header parts go in
    // front of it: parsed back, the name is the last part.
    ASSERT_EQ(hub_build_header(registration.get(), 3u, 0u, 30u, 0xBEEFu, 2u, 0x01020304u), 0);
    EXPECT_EQ(serialized(registration.get()), toHex(goldenFrame("registration")));
    // The 24 bytes beyond the header-only frame's 60 are the 20 bytes of kName and its 4-byte part
    // length.
    EXPECT_EQ(goldenFrame("registration").size(), 84u);

    MessagePtr headerOnly(message_create());
    ASSERT_EQ(hub_build_header(headerOnly.get(), 42u, 0u, 30u, 0xBEEFu, 2012u, 7u), 0);
    EXPECT_EQ(serialized(headerOnly.get()), toHex(goldenFrame("header_only")));
    EXPECT_EQ(goldenFrame("header_only").size(), 60u);
}

TEST(MessageFrame, GoldenFramesParseBackIntoTheirParts)
{
    EXPECT_TRUE(partsOf(parse(goldenFrame("empty")).get()).empty());
    EXPECT_EQ(partsOf(parse(goldenFrame("abc")).get()), std::vector<std::string>{"abc"});
    EXPECT_EQ(partsOf(parse(goldenFrame("zero_length_part")).get()),
              (std::vector<std::string>{"", "x"}));

    MessagePtr registration = parse(goldenFrame("registration"));
    ASSERT_TRUE(registration);
    std::uint32_t destId, srcId, type, sequence;
    std::uint16_t destPort, srcPort;
    // A result of 0 means the header was accepted and the six outputs were filled in.
    EXPECT_EQ(hub_check_header(registration.get(), &destId, &destPort, &srcId, &srcPort, &type,
                               &sequence),
              0);
    EXPECT_EQ(destId, 3u);
    EXPECT_EQ(destPort, 0u);
    EXPECT_EQ(srcId, 30u);
    EXPECT_EQ(srcPort, 0xBEEF);
    EXPECT_EQ(type, 2u);
    EXPECT_EQ(sequence, 0x01020304u);
    // partsOf rewinds, so its list begins with the header parts that the check has just read; the
    // name is therefore looked for at the back.
    EXPECT_EQ(partsOf(registration.get()).back(), kName);
}

TEST(MessageFrame, RejectsMalformedFrames)
{
    LogRing log;
    // Each name selects a golden frame that must not parse. logsCrc says whether the rejection
    // must add the CRC line; the other frames must be turned down without it.
    struct Case {
        const char* name;
        bool logsCrc;
    };
    // The wrap cases announce part lengths near 2^32 behind a correct CRC: a 32-bit
    // length walk would loop for ever on them.
    const Case cases[] = {
        {"reject_short", false},           {"reject_total_too_large", false},
        {"reject_total_too_small", false}, {"reject_overrun", false},
        {"reject_wrap_fffffffc", false},   {"reject_wrap_fffffff8", false},
        {"reject_wrap_ffffffff", false},   {"reject_length_overlaps_crc", false},
        {"reject_bad_crc", true},          {"reject_flipped_body", true},
        {"reject_truncated", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted before each parse, because lines from earlier cases stay in the log and only the
        // increase matters.
        const int before = log.count("message_from_serilized_data_with_offset:: CRC incorrect.");
        EXPECT_EQ(parse(goldenFrame(c.name)), nullptr);
        EXPECT_EQ(log.count("message_from_serilized_data_with_offset:: CRC incorrect."),
                  before + (c.logsCrc ? 1 : 0));
    }
}

TEST(MessageFrame, EveryFlippedByteBeforeTheCrcIsRejected)
{
    const Bytes& frame = goldenFrame("registration");
    // Stops short of the last four bytes, the CRC: for 84 bytes, i runs from 0 to 79. Adding 4 on
    // the left avoids the unsigned wrap that size() - 4 would give on a shorter frame.
    for (std::size_t i = 0; i + 4 < frame.size(); ++i) {
        // A fresh copy per round keeps the damage to a single byte, and the XOR with a non-zero
        // value guarantees that the byte really changes.
        Bytes bad = frame;
        bad[i] ^= 0x40;
        EXPECT_EQ(parse(bad), nullptr) << "byte " << i;
    }
}

TEST(MessageFrame, ParsedPartsPointIntoTheReceivedBuffer)
{
    const Bytes& golden = goldenFrame("abc");
    boost::shared_array<unsigned char> buffer = sharedBytes(golden.size());
    std::memcpy(buffer.get(), golden.data(), golden.size());
    MessagePtr msg(message_from_serilized_data(static_cast<std::uint32_t>(golden.size()), buffer));
    ASSERT_TRUE(msg);
    // One reference is the test's and the other the message's, so parsing kept the buffer itself
    // and not a copy.
    EXPECT_EQ(buffer.use_count(), 2);
    std::uint32_t length = 0;
    const std::uint8_t* data = nullptr;
    ASSERT_EQ(message_next_part(msg.get(), &length, &data), 0);
    // The part's data follows the 4-byte frame length and the 4-byte part length, hence offset 8.
    EXPECT_EQ(data, buffer.get() + 8);
    // Destroying the message must give up its reference, which leaves the test's own.
    msg.reset();
    EXPECT_EQ(buffer.use_count(), 1);
}

TEST(MessageFrame, ParsesAtAnOffsetAsAtTheStart)
{
    const Bytes& golden = goldenFrame("registration");
    // The frame gets 12 filler bytes before it and 8 after it. A parser that ignored the offset
    // would take 0xAA bytes for the frame length.
    boost::shared_array<unsigned char> buffer = sharedBytes(golden.size() + 20, 0xAA);
    std::memcpy(buffer.get() + 12, golden.data(), golden.size());
    MessagePtr atOffset(message_from_serilized_data_with_offset(
        static_cast<std::uint32_t>(golden.size()), 12, buffer));
    ASSERT_TRUE(atOffset);
    EXPECT_EQ(partsOf(atOffset.get()), partsOf(parse(golden).get()));
}

TEST(MessageFrame, EmbeddedBytesMustLieWhollyInsideTheOwnersBuffer)
{
    // The owner holds a frame that carries another frame as its only part.
    MessagePtr inner = withParts({"abc"});
    MessagePtr owner(message_create());
    message_add_message(owner.get(), inner.get());
    std::uint32_t length = 0;
    const std::uint8_t* data = nullptr;
    ASSERT_EQ(message_next_part(owner.get(), &length, &data), 0);

    // The owner's part is the complete inner frame, so its data and length can be parsed as a
    // message in their own right.
    MessagePtr embedded(message_from_embedded_bytes(owner.get(), length, data));
    ASSERT_TRUE(embedded);
    EXPECT_EQ(partsOf(embedded.get()), std::vector<std::string>{"abc"});

    // Starts inside the owner's buffer but claims more bytes than that buffer holds.
    EXPECT_EQ(message_from_embedded_bytes(owner.get(), length + 64, data), nullptr);

    // Bytes elsewhere are copied and parsed.
    const Bytes& golden = goldenFrame("abc");
    MessagePtr copied(message_from_embedded_bytes(
        owner.get(), static_cast<std::uint32_t>(golden.size()), golden.data()));
    ASSERT_TRUE(copied);
    EXPECT_EQ(partsOf(copied.get()), std::vector<std::string>{"abc"});
}

TEST(MessageContainer, ReadsPartsInOrderAndStopsAtTheEnd)
{
    MessagePtr msg = withParts({"abcd", "ef"});
    char out[4];
    // The 4-byte part "abcd" does not fit the requested 2 bytes, yet reading moves past it, so the
    // next call gets "ef".
    EXPECT_EQ(message_next_part_copy(msg.get(), 2, out), -1);  // length differs; consumed
    EXPECT_EQ(message_next_part_copy(msg.get(), 2, out), 0);
    EXPECT_EQ(std::string(out, 2), "ef");
    // Both outputs start with values other than 0 and null, so the checks below prove that the end
    // of the message overwrites them.
    std::uint32_t length = 99;
    const std::uint8_t* data = reinterpret_cast<const std::uint8_t*>(out);
    EXPECT_EQ(message_next_part(msg.get(), &length, &data), 1);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(data, nullptr);
    // The end is reported as 1, distinct from the -1 of a length mismatch.
    EXPECT_EQ(message_next_part_copy(msg.get(), 2, out), 1);
}

TEST(MessageContainer, SkippingWithNullOutputsNeverPassesThePartCount)
{
    MessagePtr msg = withParts({"a", "b"});
    EXPECT_EQ(message_next_part(msg.get(), nullptr, nullptr), 0);
    EXPECT_EQ(message_next_part(msg.get(), nullptr, nullptr), 0);
    EXPECT_EQ(message_next_part(msg.get(), nullptr, nullptr), 1);
    // Reading past the end twice must leave the position at 2, the part count. Had it moved on to
    // 3, the part added next at index 2 would be skipped.
    EXPECT_EQ(message_next_part(msg.get(), nullptr, nullptr), 1);
    // Adding a part afterwards makes exactly that part the next one.
    message_add_part(msg.get(), 1, "c");
    std::uint32_t length = 0;
    const std::uint8_t* data = nullptr;
    ASSERT_EQ(message_next_part(msg.get(), &length, &data), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), "c");
}

TEST(MessageContainer, InsertAndRemoveClampTheirIndex)
{
    MessagePtr msg = withParts({"a", "b", "c"});
    boost::shared_array<unsigned char> tail = sharedBytes(1, 'z');
    boost::shared_array<unsigned char> head = sharedBytes(1, 'y');
    // Index 10 is beyond the three parts, so z is appended; -1 becomes 0 and puts y in front.
    // Index 2 then counts from the new front: y, a, m, b, c, z.
    message_insert_part_shared(msg.get(), 10, 1, tail);
    message_insert_part_shared(msg.get(), -1, 1, head);
    message_insert_part(msg.get(), 2, 1, "m");
    EXPECT_EQ(partsOf(msg.get()), (std::vector<std::string>{"y", "a", "m", "b", "c", "z"}));

    // Index 2 removes m, and -5 is raised to 0 and removes y. Four parts remain, so index 4 is one
    // past the last; it is not lowered but returns 1 and removes nothing.
    EXPECT_EQ(message_remove_part(msg.get(), 2), 0);
    EXPECT_EQ(message_remove_part(msg.get(), -5), 0);
    EXPECT_EQ(message_remove_part(msg.get(), 4), 1);
    EXPECT_EQ(partsOf(msg.get()), (std::vector<std::string>{"a", "b", "c", "z"}));

    MessagePtr empty(message_create());
    EXPECT_EQ(message_remove_part(empty.get(), 0), 1);
}

TEST(MessageContainer, CopyStartsReadingAtTheFirstPartAndSharesTheBytes)
{
    MessagePtr msg = withParts({"a", "b", "c", "d"});
    // Moves the source on to "d", so a copy that inherited the reading position would not begin
    // with "a".
    for (int i = 0; i < 3; ++i)
        message_next_part(msg.get(), nullptr, nullptr);
    MessagePtr copy(message_copy(msg.get()));
    std::uint32_t length = 0;
    const std::uint8_t* copied = nullptr;
    ASSERT_EQ(message_next_part(copy.get(), &length, &copied), 0);
    // The source has to go back to its first part before the two data pointers can be compared;
    // equal pointers show that the bytes are shared.
    message_rewind(msg.get());
    const std::uint8_t* original = nullptr;
    message_next_part(msg.get(), &length, &original);
    EXPECT_EQ(copied, original);
    // The copy must keep the shared bytes alive after the source has gone.
    msg.reset();
    EXPECT_EQ(partsOf(copy.get()), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(MessageContainer, PartsCrcCoversTheSelectedRange)
{
    MessagePtr msg = withParts({"ab", "c", "zz"});
    const std::uint32_t abc = 0x352441C2;  // zlib.crc32(b"abc")
    EXPECT_EQ(message_parts_crc(msg.get(), 0, 2), abc);
    EXPECT_EQ(message_parts_crc(msg.get(), -3, 2), abc);
    EXPECT_EQ(message_parts_crc(msg.get(), 0, -1), message_crc32("abczz", 5));
    // A negative start counts as 0 before the end is compared with it; zlib.crc32 of
    // b"abczz" and b"zz".
    const std::uint32_t abczz = 0xDCCEEA4F;
    EXPECT_EQ(message_parts_crc(msg.get(), -5, -1), abczz);
    EXPECT_EQ(message_parts_crc(msg.get(), -5, 0), abczz);
    EXPECT_EQ(message_parts_crc(msg.get(), -1, -3), abczz);
    EXPECT_EQ(message_parts_crc(msg.get(), -5, 3), abczz);
    EXPECT_EQ(message_parts_crc(msg.get(), 2, -1), 0x24D91BA1u);
    EXPECT_EQ(message_parts_crc(msg.get(), 5, 2), 0u);
    EXPECT_EQ(message_parts_crc(msg.get(), 2, 100), message_crc32("zz", 2));
    EXPECT_EQ(message_parts_crc(msg.get(), 3, -1), 0u);
    EXPECT_EQ(message_parts_crc(withParts({}).get(), 0, -1), 0u);
    EXPECT_EQ(message_crc32("123456789", 9), 0xCBF43926u);
}

TEST(MessageContainer, ReusesTheFrameUntilThePartsChange)
{
    MessagePtr msg = withParts({"abc"});
    const message_buffer_s first = message_serialize(msg.get());
    EXPECT_EQ(message_serialize(msg.get()).buffer.get(), first.buffer.get());

    std::uint32_t viewLength = 0;
    const std::uint8_t* view = nullptr;
    // Taken before the parts change, so it refers to the first frame and not to the one built
    // afterwards.
    message_serialized_view(msg.get(), &viewLength, &view);

    message_add_part(msg.get(), 1, "d");
    const message_buffer_s second = message_serialize(msg.get());
    EXPECT_NE(second.buffer.get(), first.buffer.get());
    // The earlier view stays readable until the container goes.
    EXPECT_EQ(toHex(view, viewLength), toHex(goldenFrame("abc")));

    message_remove_part(msg.get(), 1);
    // Removing "d" brings back the parts of the first frame, but the cached second frame must
    // still be dropped.
    EXPECT_NE(message_serialize(msg.get()).buffer.get(), second.buffer.get());
    // A frame was cached by the check above, so this insertion has to invalidate it too; otherwise
    // the parsed result would lack "x".
    message_insert_part(msg.get(), 0, 1, "x");
    EXPECT_EQ(partsOf(parse(fromHex(serialized(msg.get()))).get()),
              (std::vector<std::string>{"x", "abc"}));
}

TEST(MessageContainer, SerialiseCopyHandsOutAnArrayOfItsOwn)
{
    MessagePtr msg = withParts({"abc"});
    std::uint32_t length = 0;
    std::uint8_t* data = nullptr;
    message_serialize_copy(msg.get(), &length, &data);
    // The caller owns the returned array; the array form of unique_ptr releases it with delete[].
    std::unique_ptr<std::uint8_t[]> owned(data);
    EXPECT_EQ(toHex(owned.get(), length), toHex(goldenFrame("abc")));
}

TEST(MessageContainer, HeaderLengthNeedsFourBytes)
{
    const std::uint8_t header[4] = {0x10, 0x00, 0x00, 0x80};
    EXPECT_EQ(message_length_from_header(3, header), -1);
    // The bytes are little-endian and the value exceeds the signed 32-bit range. The result type
    // is wider, so such a length stays positive and cannot be confused with the -1 for too few
    // bytes.
    EXPECT_EQ(message_length_from_header(4, header), 0x80000010LL);
    EXPECT_EQ(message_header_size(), 4u);
}

TEST(MessageContainer, DestroyClearsTheCallersPointer)
{
    message_s* msg = message_create();
    message_destroy(&msg);
    EXPECT_EQ(msg, nullptr);
    // The first call set the pointer to null, so a repeated destroy has nothing to release; a null
    // address is accepted as well.
    message_destroy(&msg);
    message_destroy(nullptr);
}
