// comms::Message and its fields: raw fixed-size fields, self-checking string fields
// (checked against Python's struct and zlib), the failures of the readers and their log
// lines, and copies of messages.

#include "comms/CommunicationObj.h"
#include "comms/DumpDetail.h"
#include "comms/GoldenFrames.h"
#include "comms/Message.h"
#include "comms/MessageFields.h"
#include "comms/StringFieldScript.h"
#include "support/LogRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using tqtest::LogRing;

using comms::Message;

namespace {

const comms::MessageType kAnyType = comms::kMsgScreenshotSettings;

// Reading works on a const message because the read position moves even there. The rewinds before
// and after mean the result doesn't depend on earlier reads, but also that a caller's own position
// is lost: after a successful call the next read gets field 0.
std::string fieldHex(const Message& message, int index)
{
    message.rewind();
    std::uint32_t size = 0;
    const std::uint8_t* data = nullptr;
    // Reads index + 1 fields and keeps the last, so index 1 skips field 0. A message with too few
    // fields gives "(none)", which can't be mistaken for hex.
    for (int i = 0; i <= index; ++i) {
        if (!message.next_field(&size, &data))
            return "(none)";
    }
    message.rewind();
    return toHex(data, size);
}

// Adds the bytes as one raw field, without a length prefix or checksum of its own, so that
// malformed string fields can be built.
Message withField(const Bytes& bytes)
{
    Message message(kAnyType);
    message.add_field(static_cast<std::uint32_t>(bytes.size()), bytes.data());
    return message;
}

// What a failed read threw, or "" when it did not throw.
template <typename Read>
std::string failureOf(Read read)
{
    // The prefix records which exception type was caught, so one string comparison checks both
    // type and text. Any other exception passes through and fails the test.
    try {
        read();
    } catch (const Message::bad_read_incorrect_data_type& e) {
        return std::string("incorrect: ") + e.what();
    } catch (const Message::bad_read_past_end& e) {
        return std::string("past end: ") + e.what();
    }
    return "";
}

}  // namespace

// ---- string fields --------------------------------------------------------------------

TEST(StringField, MatchesTheFieldsPythonComputes)
{
    // The values cover an empty string, an embedded NUL (hence the explicit length 3), UTF-8
    // sequences of two, three and four bytes, and a length that needs more than one byte of the
    // prefix (1000 is e8 03 00 00).
    const std::vector<std::string> values = {
        "",
        "abc",
        std::string("a\0b", 3),
        "/home/user/Brindle/Screenshots/Bildschirmfoto \xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80.png",
        std::string(1000, 'x'),
    };
    const std::vector<std::string> expected = pythonStringFields(values);
    // The loop indexes both vectors with the same i, so a missing result has to stop the test
    // here.
    ASSERT_EQ(expected.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        Message message(kAnyType);
        comms::serialized_write(message, values[i]);
        // The length prefix is 4 bytes whatever the size type of the build.
        EXPECT_EQ(fieldHex(message, 0), expected[i]) << "value " << i;
        // Starts non-empty so that reading the empty value must clear it; a reader that left the
        // target alone would be noticed.
        std::string back = "previous content";
        comms::serialized_read(message, back);
        EXPECT_EQ(back, values[i]) << "value " << i;
    }
}

TEST(StringField, WorkedExamplesOfTheFormat)
{
    Message message(kAnyType);
    // The writer returns its message, so the calls nest and the inner one runs first: the empty
    // string becomes field 0 and "abc" field 1.
    comms::serialized_write(comms::serialized_write(message, std::string()), std::string("abc"));
    // Length 0 in four bytes, then the CRC-32 of those four bytes, 0x2144df1c, lowest byte first.
    // The checksum covers the prefix, so even an empty string has a non-zero one.
    EXPECT_EQ(fieldHex(message, 0), "000000001cdf4421");
    EXPECT_EQ(fieldHex(message, 1), "03000000616263335de166");
}

struct BadStringCase {
    const char* name;
    std::string fieldHex;
    // Only the part after "Reason: "; the test puts the fixed text in front and expects the result
    // in both the exception and the log.
    std::string reason;
    // A debug line that must come before the critical one ("" for none).
    std::string debugLine;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const BadStringCase& c, std::ostream* os)
{
    *os << c.name;
}

class BadStringField : public ::testing::TestWithParam<BadStringCase> {};

// Each case puts the bad field in front of a good one, so a single message shows that the failure
// leaves the target alone and still moves on to the next field.
TEST_P(BadStringField, FailsWithItsReasonLogsItAndConsumesTheField)
{
    const BadStringCase& c = GetParam();
    LogRing log;
    Message message = withField(fromHex(c.fieldHex));
    const std::string good = "after";
    comms::serialized_write(message, good);

    std::string target = "unchanged";
    const std::string text = "Unable to unserialize. Reason: " + c.reason;
    EXPECT_EQ(failureOf([&] { comms::serialized_read(message, target); }), "incorrect: " + text);
    EXPECT_EQ(target, "unchanged");
    EXPECT_EQ(log.count("[Critical]"), 1);
    EXPECT_EQ(log.count("const comms::Message& comms::serialized_read(const comms::Message&, T&) "
                        "[with T = std::basic_string<char>] :  " +
                        text),
              1);
    if (!c.debugLine.empty())
        EXPECT_EQ(log.count(c.debugLine), 1);
    else
        EXPECT_EQ(log.count("CRC did not match. From message:"), 0);

    // The bad field counts as read: the next read gets the next field.
    comms::serialized_read(message, target);
    EXPECT_EQ(target, good);
}

// Fields built by hand; the CRC-32 values are zlib's.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadStringField,
    ::testing::Values(
        BadStringCase{"threeBytes", "030000", "Data length too small.", ""},
        BadStringCase{"emptyField", "", "Data length too small.", ""},
        // "abc" with its first data byte flipped: the trailer 0x66e15d33 (1726045491) no
        // longer matches; zlib gives 2278835891 for the changed bytes.
        BadStringCase{"flippedDataByte", "03000000e16263335de166", "CRC did not match.",
                      "CRC did not match. From message:  1726045491   Calculated:  2278835891"},
        // A prefix of 0xFFFFFFF0 with a matching checksum: 4 + n passes 32 bits.
        BadStringCase{"lengthBeyondTheField", "f0ffffff616263c617d2c3", "input stream error", ""},
        BadStringCase{"lengthOneTooMany", "04000000616263bd6346a3", "input stream error", ""},
        // Four bytes: an empty protected part (checksum 0) holds no length prefix.
        BadStringCase{"checksumOnly", "00000000", "input stream error", ""}),
    [](const ::testing::TestParamInfo<BadStringCase>& info) {
        // GoogleTest makes this part of the test's name, so case names must be unique and hold
        // only letters, digits and underscores.
        return std::string(info.param.name);
    });

TEST(StringField, BytesAfterTheStringAreIgnored)
{
    // "ab" followed by one extra byte "!" inside the protected part; zlib's checksum.
    Message message =
        withField(fromHex("020000006162"
                          "21"
                          "3b764458"));
    // The checked part is 7 bytes and the string needs 4 + 2 = 6, so the length fits and one byte
    // is left over.
    std::string value;
    comms::serialized_read(message, value);
    EXPECT_EQ(value, "ab");
}

// ---- fixed-size fields ----------------------------------------------------------------

TEST(FixedField, ReadsRawLittleEndianValuesOfTheirExactSize)
{
    Message message(kAnyType);
    const Bytes port = {0x34, 0x12};
    const Bytes node = {0x16, 0x00, 0x00, 0x00};
    const Bytes negative = {0xfe, 0xff, 0xff, 0xff};
    const Bytes detail = {0x02, 0x00, 0x00, 0x00};
    for (const Bytes* field : {&port, &node, &negative, &detail})
        message.add_field(static_cast<std::uint32_t>(field->size()), field->data());

    unsigned short p = 0;
    comms::CommType n = 0;
    int i = 0;
    Basin::DumpDetail d = Basin::kDumpSilent;
    // The innermost call runs first, so the targets must stand in the order the fields were added.
    // Each target's type sets the expected size: 2 bytes for p, 4 for the others.
    comms::read_fixed(comms::read_fixed(comms::read_fixed(comms::read_fixed(message, p), n), i), d);
    EXPECT_EQ(p, 0x1234);
    EXPECT_EQ(n, 22u);
    // fe ff ff ff is 0xfffffffe, which is -2 in two's complement.
    EXPECT_EQ(i, -2);
    EXPECT_EQ(d, Basin::kDumpFull);
}

// One field is too short for an int and one too long. The third has the right size and is reached
// only if both failed reads consumed their fields.
TEST(FixedField, WrongLengthThrowsWithBothLengthsAndConsumesTheField)
{
    Message message(kAnyType);
    const Bytes twoBytes = {0x02, 0x00};
    const Bytes sixBytes = {1, 2, 3, 4, 5, 6};
    const Bytes fourBytes = {7, 0, 0, 0};
    for (const Bytes* field : {&twoBytes, &sixBytes, &fourBytes})
        message.add_field(static_cast<std::uint32_t>(field->size()), field->data());
    int value = 99;
    EXPECT_EQ(failureOf([&] { comms::read_fixed(message, value); }),
              "incorrect: Incorrect data type. To length: 4 / From length: 2");
    EXPECT_EQ(failureOf([&] { comms::read_fixed(message, value); }),
              "incorrect: Incorrect data type. To length: 4 / From length: 6");
    EXPECT_EQ(value, 99);
    comms::read_fixed(message, value);
    EXPECT_EQ(value, 7);
}

TEST(FixedField, EveryReaderThrowsPastTheLastField)
{
    LogRing log;
    Message message(kAnyType);
    const std::uint8_t byte = 1;
    message.add_field(1, &byte);
    std::uint8_t b = 0;
    // Uses up the only field, so every read below starts past the end, and repeating such a read
    // keeps throwing.
    comms::read_fixed(message, b);
    int i = 0;
    unsigned short s = 0;
    std::string text;
    const std::string pastEnd = "past end: No data to read in message.";
    EXPECT_EQ(failureOf([&] { comms::read_fixed(message, i); }), pastEnd);
    EXPECT_EQ(failureOf([&] { comms::read_fixed(message, s); }), pastEnd);
    EXPECT_EQ(failureOf([&] { comms::serialized_read(message, text); }), pastEnd);
    // Only the exceptions report it.
    EXPECT_EQ(log.count(" ["), 0);
    // Each is a parse failure, and that is a std::runtime_error.
    EXPECT_THROW(comms::read_fixed(message, i), Message::parse_failure);
    EXPECT_THROW(comms::read_fixed(message, i), std::runtime_error);
}

// ---- messages -------------------------------------------------------------------------

TEST(TypedMessage, CopiesStartReadingAtTheFirstFieldAndAreIndependent)
{
    Message original(comms::kMsgScreenshotSettings);
    comms::serialized_write(comms::serialized_write(original, std::string("red")),
                            std::string("arrow"));
    std::string colour;
    // Moves the original to its second field before the copy is made; a copied read position would
    // make the copy return "arrow" first.
    comms::serialized_read(original, colour);

    Message copy(original);
    std::string first;
    comms::serialized_read(copy, first);
    EXPECT_EQ(first, "red");
    // The original's read position is its own.
    std::string tool;
    comms::serialized_read(original, tool);
    EXPECT_EQ(tool, "arrow");

    // A field added to the copy is not the original's.
    comms::serialized_write(copy, std::string("extra"));
    // The original has been read to its end, so counting its fields needs a rewind.
    original.rewind();
    std::uint32_t size = 0;
    const std::uint8_t* data = nullptr;
    int fields = 0;
    while (original.next_field(&size, &data))
        ++fields;
    EXPECT_EQ(fields, 2);
}

TEST(TypedMessage, AssignmentTakesTypeAndFieldsAndSelfAssignmentChangesNothing)
{
    Message target(comms::kMsgWatchdogCheckIn);
    // If assignment appended instead of replacing, "old" would still be field 0 and the comparison
    // below would fail.
    comms::serialized_write(target, std::string("old"));
    Message source(comms::kMsgUploadImageComplete);
    comms::serialized_write(source, std::string("/tmp/a.png"));
    std::string skipped;
    comms::serialized_read(source, skipped);

    target = source;
    EXPECT_EQ(target.type(), comms::kMsgUploadImageComplete);
    // fieldHex rewinds both messages, so the read that follows starts at the first field.
    EXPECT_EQ(fieldHex(target, 0), fieldHex(source, 0));
    std::string path;
    comms::serialized_read(target, path);
    EXPECT_EQ(path, "/tmp/a.png");

    Message& alias = target;
    // An assignment that released its own fields before copying from the source would lose the
    // path here.
    target = alias;
    target.rewind();
    comms::serialized_read(target, path);
    EXPECT_EQ(path, "/tmp/a.png");
    EXPECT_EQ(target.type(), comms::kMsgUploadImageComplete);
    target.set_type(comms::kMsgShutdown);
    EXPECT_EQ(target.type(), comms::kMsgShutdown);
}

TEST(TypedMessage, MessageOverAReceivedContainerOutlivesIt)
{
    message_s* received = message_create();
    const std::uint8_t value[4] = {47, 0, 0, 0};
    message_add_part(received, 4, value);
    std::uint32_t skipped = 0;
    const std::uint8_t* skippedData = nullptr;
    message_next_part(received, &skipped, &skippedData);  // read halfway by its owner

    // The message must hold its own copy of the parts and start at the first one, although the
    // container was already read past it and is destroyed before the read.
    const Message message(comms::kMsgSetLogEncryptMode, received);
    message_destroy(&received);
    int mode = 0;
    comms::read_fixed(message, mode);
    EXPECT_EQ(mode, 47);
}

TEST(TypedMessage, FieldPointersStayValidWhileTheMessageLives)
{
    Message message(kAnyType);
    comms::serialized_write(message, std::string("first"));
    std::uint32_t size = 0;
    const std::uint8_t* data = nullptr;
    // Keeps a pointer into the first field, taken before the message grows.
    ASSERT_TRUE(message.next_field(&size, &data));
    // Many more fields: the container's part list grows and moves.
    for (int i = 0; i < 200; ++i)
        comms::serialized_write(message, std::string(100, static_cast<char>('a' + i % 26)));
    Message copy(message);
    // Comparing with a copy reads the old pointer against separately stored bytes; had the first
    // field's data moved, the pointer would dangle.
    EXPECT_EQ(toHex(data, size), fieldHex(copy, 0));
}
