/*
 * Drives the log stream classes inside one process: a test writes text at one end and compares
 * what arrives in an in-memory ring and, for a whole stream, in a string stream used as the
 * console. On the ring side a chunk may first be encrypted and is then cut at line feeds into
 * entries. Helpers flush after each write, so the text has arrived before the ring is read.
 * Encrypted entries are checked by decrypting them with the test key. Tests that use a ring build
 * their own, so entry counts start from zero.
 */
#include "ChatterTestSupport.h"

#include "common/chatter_lib/ChatterAes.h"
#include "common/chatter_lib/CircularBuffer.h"
#include "common/chatter_lib/CircularBufferedStreamBuffer.h"
#include "common/chatter_lib/EncryptedBuffer.h"
#include "common/chatter_lib/NullBuffer.h"
#include "common/chatter_lib/TQLogStream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <sstream>
#include <stdexcept>

using namespace ChatterLib;
using chatter_test::kTestLogKey;
using ::testing::ElementsAre;

namespace {

// No test here has more than five entries in the ring at once, so none is pushed out before it is
// checked.
constexpr int kRingCapacity = 64;

// The ring's lines in age order.
std::vector<std::string> entries(CircularBuffer& ring)
{
    std::vector<std::string> lines;
    const cbd* slots = nullptr;
    int count = 0;
    int oldest = 0;
    ring.lock_snapshot(slots, count, oldest);
    // Null slots mean that no snapshot was taken, so this path returns without the unlock call.
    if (!slots)
        return lines;
    // The ring supplies the order: -1 asks for the first index and comes back as the end mark, so
    // no wrap-around has to be worked out here.
    for (int i = ring.next_index(-1); i != -1; i = ring.next_index(i))
        lines.emplace_back(slots[i].get());
    // The lines have been copied into strings by now, so the result no longer depends on the slots
    // once they are released.
    ring.unlock_snapshot();
    return lines;
}

void writeLine(std::ostream& stream, const std::string& text)
{
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Without the flush a short text would stay in the stream's buffer, and the ring would still
    // be empty when a test looks.
    stream.flush();
}

struct CutCase {
    std::string chunk;
    std::vector<std::string> expected;
};

// GoogleTest finds this by argument type; PrintToString escapes control characters, so a failing
// case shows its line feeds and NULs readably.
void PrintTo(const CutCase& c, std::ostream* out)
{
    *out << ::testing::PrintToString(c.chunk);
}

class ChunkCuttingTest : public ::testing::TestWithParam<CutCase> {};

}  // namespace

TEST_P(ChunkCuttingTest, EachChunkIsCutAtLineFeedsIntoRingEntries)
{
    const CutCase& c = GetParam();
    auto ring = boost::make_shared<CircularBuffer>(kRingCapacity);
    CircularBufferedStreamBuffer buffer(ring);
    // One sputn call makes the case one chunk. The full length must be reported even when the
    // heartbeat or the text after a NUL yields no entry, because a smaller count would put a
    // stream into its error state.
    EXPECT_EQ(buffer.sputn(c.chunk.data(), static_cast<std::streamsize>(c.chunk.size())),
              static_cast<std::streamsize>(c.chunk.size()));
    EXPECT_EQ(entries(*ring), c.expected);
}

// A line feed ends a line but opens no new one: "a\nb\nc\n" gives three entries, not four. Two in
// a row enclose an empty line, so "a\n\nb" gives "a", "" and "b". A carriage return is ordinary
// text and stays.
INSTANTIATE_TEST_SUITE_P(
    ChatterStreamChunks, ChunkCuttingTest,
    ::testing::Values(
        CutCase{"a\nb\nc\n", {"a", "b", "c"}}, CutCase{"a\n\nb", {"a", "", "b"}},
        CutCase{"\nx", {"", "x"}}, CutCase{"x", {"x"}}, CutCase{"\n", {""}},
        CutCase{"a\r\n", {"a\r"}}, CutCase{"", {}},
        // The check-in heartbeat is no log line; with more text it is cut like any chunk.
        CutCase{"\x06\n", {}}, CutCase{"\x06\r\n", {}}, CutCase{"\x06\nmore", {"\x06", "more"}},
        // The ring keeps a line up to its first NUL, and the search for a line feed ends there.
        CutCase{std::string("ab\0cd\nef", 8), {"ab"}}));

TEST(ChatterRingBuffer, SingleCharactersBecomeEntriesOfTheirOwn)
{
    auto ring = boost::make_shared<CircularBuffer>(kRingCapacity);
    CircularBufferedStreamBuffer buffer(ring);
    // Each sputc is a chunk of its own: 'z' is not held back to be joined with the line feed,
    // which then makes an empty entry just as the chunk "\n" does.
    buffer.sputc('z');
    buffer.sputc('\n');
    EXPECT_THAT(entries(*ring), ElementsAre("z", ""));
    buffer.SetCircularBuffer(nullptr);
    buffer.sputn("lost", 4);  // without a ring nothing is pushed, and nothing breaks
    EXPECT_EQ(buffer.GetCircularBuffer(), nullptr);
}

TEST(ChatterNullBuffer, AcceptsAndDiscardsEverything)
{
    std::ostream& null = nullStream();
    null << std::string(10000, 'x') << 42 << std::endl;
    EXPECT_TRUE(null.good());
    NullBuffer buffer;
    EXPECT_EQ(buffer.sputn("abc", 3), 3);
    // The result is the character as an unsigned value, 255. Returned as a plain signed char it
    // would be -1, which is eof and means failure.
    EXPECT_EQ(buffer.sputc('\xff'), 0xff);
    EXPECT_EQ(buffer.sgetc(), std::char_traits<char>::eof());
}

// The ring side of a log stream, plain or encrypted, checked against the console side.
class ChatterLogStream : public ::testing::Test {
protected:
    // Streams made in one test share the fixture's ring and console, so a second stream adds to
    // what the first one left there.
    std::unique_ptr<TQLogStream> makeStream(bool encrypt, bool systemLogEnabled,
                                            const std::string& key = kTestLogKey)
    {
        return std::make_unique<TQLogStream>(ring, console, encrypt, systemLogEnabled, key);
    }

    boost::shared_ptr<CircularBuffer> ring = boost::make_shared<CircularBuffer>(kRingCapacity);
    std::ostringstream console;
};

TEST_F(ChatterLogStream, PlainLineGoesToConsoleAndRing)
{
    auto stream = makeStream(false, true);
    writeLine(*stream, " [D][2014-11-03 17:05:09]: Port 20497 busy");
    writeLine(*stream, "ends in a line feed\n");
    // The ring drops the line feed but the console keeps it. The first line had none, so the
    // second follows it directly.
    EXPECT_EQ(console.str(), " [D][2014-11-03 17:05:09]: Port 20497 busyends in a line feed\n");
    EXPECT_THAT(entries(*ring),
                ElementsAre(" [D][2014-11-03 17:05:09]: Port 20497 busy", "ends in a line feed"));
}

TEST_F(ChatterLogStream, ConsoleGetsNothingWhileTheSystemLogIsOff)
{
    auto stream = makeStream(false, false);
    writeLine(*stream, "only in the ring");
    EXPECT_EQ(console.str(), "");
    EXPECT_THAT(entries(*ring), ElementsAre("only in the ring"));
}

TEST_F(ChatterLogStream, LongLineIsPassedOnInChunksOfTheStreamBuffer)
{
    const std::string line(5000, 'p');
    auto plain = makeStream(false, true);
    writeLine(*plain, line);
    // 5000 characters fill the 4096-character buffer once and leave 904. The ring starts a new
    // entry for each chunk, although there is no line feed between them.
    EXPECT_THAT(entries(*ring), ElementsAre(std::string(4096, 'p'), std::string(904, 'p')));
    EXPECT_EQ(console.str(), line);

    ring->clear();
    auto encrypted = makeStream(true, true);
    writeLine(*encrypted, line);
    const std::vector<std::string> lines = entries(*ring);
    // Each of the two encrypted chunks takes two entries: the encrypted text, and an empty one for
    // the line break that follows it.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(chatter_test::opensslDecrypt(lines[0], kTestLogKey), std::string(4096, 'p'));
    EXPECT_EQ(chatter_test::opensslDecrypt(lines[2], kTestLogKey), std::string(904, 'p'));
}

TEST_F(ChatterLogStream, EncryptedRingLineDecryptsToTheLineWhileTheConsoleStaysPlain)
{
    auto stream = makeStream(true, true);
    const std::string line = " [Warning][2014-11-03 17:05:09]: Port 20497 busy";
    writeLine(*stream, line);
    EXPECT_EQ(console.str(), line);
    const std::vector<std::string> lines = entries(*ring);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(chatter_test::opensslDecrypt(lines[0], kTestLogKey), line);
}

TEST_F(ChatterLogStream, FailedEncryptionLeavesAMarkerAndTheStreamGoesOn)
{
    // A key of the wrong length: every encryption fails, and the text must not reach the ring in clear.
    auto stream = makeStream(true, true, "fifteen-chars!!");
    writeLine(*stream, "secret one");
    // The second write shows that one failure does not stop the next line from being handled.
    writeLine(*stream, "secret two");
    EXPECT_TRUE(stream->good());
    EXPECT_EQ(console.str(), "secret onesecret two");
    EXPECT_THAT(entries(*ring),
                ElementsAre("!! encryption error !!", "", "!! encryption error !!", ""));

    stream->SetEncryptionMode(EncryptNone);
    writeLine(*stream, "plain three");
    EXPECT_TRUE(stream->good());
    EXPECT_EQ(entries(*ring).back(), "plain three");
}

struct ModeCase {
    bool systemLogEnabled;
    int mode;
    bool encrypts;
};

void PrintTo(const ModeCase& c, std::ostream* out)
{
    *out << "system log " << (c.systemLogEnabled ? "on" : "off") << ", mode " << c.mode;
}

// The base fixture is already a Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class EncryptionModeTest : public ChatterLogStream,
                           public ::testing::WithParamInterface<ModeCase> {};

TEST_P(EncryptionModeTest, ModeDecidesWhetherTheRingSideEncrypts)
{
    const ModeCase c = GetParam();
    // The stream starts in the opposite state to the expected one, so a SetEncryptionMode that did
    // nothing would fail here.
    auto stream = makeStream(!c.encrypts, c.systemLogEnabled);
    stream->SetEncryptionMode(static_cast<EncryptMode>(c.mode));
    EXPECT_EQ(stream->IsEncrypting(), c.encrypts);
    writeLine(*stream, "mode line");
    const std::vector<std::string> lines = entries(*ring);
    ASSERT_FALSE(lines.empty());
    if (c.encrypts)
        EXPECT_EQ(chatter_test::opensslDecrypt(lines[0], kTestLogKey), "mode line");
    else
        EXPECT_EQ(lines[0], "mode line");
}

// Mode 0 follows the system log and encrypts while it is off; mode 1 encrypts and mode 2 does not,
// whatever the system log says.
INSTANTIATE_TEST_SUITE_P(ChatterLogStreamModes, EncryptionModeTest,
                         ::testing::Values(ModeCase{false, 0, true}, ModeCase{true, 0, false},
                                           ModeCase{false, 1, true}, ModeCase{true, 1, true},
                                           ModeCase{false, 2, false}, ModeCase{true, 2, false}));

TEST_F(ChatterLogStream, UnknownModeIsRefusedAndChangesNothing)
{
    auto stream = makeStream(true, false);
    for (int mode : {3, -1}) {
        try {
            stream->SetEncryptionMode(static_cast<EncryptMode>(mode));
            ADD_FAILURE() << "accepted mode " << mode;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()), "unhandled mode: " + std::to_string(mode));
        }
        // Encryption was on at the start, so this fails if a refused mode was stored before the
        // exception.
        EXPECT_TRUE(stream->IsEncrypting());
    }
}

TEST_F(ChatterLogStream, UnopenedStreamTakesNoText)
{
    TQLogStream stream;
    stream << "nothing";
    stream.flush();
    EXPECT_FALSE(stream.good());
    // Clearing the error flags does not open the stream; the next write must leave it not good
    // again.
    stream.clear();
    stream << "still nothing" << std::endl;
    EXPECT_FALSE(stream.good());
    EXPECT_EQ(stream.GetTarget(), nullptr);
    EXPECT_EQ(stream.GetCircularBuffer(), nullptr);
}

// Chunks of the lengths that matter to the line format, through the encrypting buffer into the ring.
TEST(ChatterEncryptedBuffer, RingLinesOfChunkBoundariesDecryptWithOpenssl)
{
    for (std::size_t length : {15u, 16u, 8176u, 9000u}) {
        auto ring = boost::make_shared<CircularBuffer>(kRingCapacity);
        CircularBufferedStreamBuffer ringBuffer(ring);
        std::ostream ringStream(&ringBuffer);
        EncryptedBuffer buffer(&ringStream, true, kTestLogKey);
        std::string chunk;
        for (std::size_t i = 0; i < length; ++i)
            chunk.push_back(static_cast<char>('A' + i % 26));
        EXPECT_EQ(buffer.sputn(chunk.data(), static_cast<std::streamsize>(length)),
                  static_cast<std::streamsize>(length));
        const std::vector<std::string> lines = entries(*ring);
        ASSERT_EQ(lines.size(), 2u) << length;
        // The sizes agree with padding to the next full 16-byte block followed by base64: 15 bytes
        // become 16 and then 24 characters, 16 become 32 and then 44, 8176 become 8192 and then
        // 10924.
        const std::size_t expectedLine = length == 15 ? 24 : length == 16 ? 44 : 10924;
        EXPECT_EQ(lines[0].size(), expectedLine) << length;
        // The 9000-byte chunk is reported as fully taken, yet its entry holds just the first
        // kMaxPlainChunk bytes. For the shorter chunks substr changes nothing.
        EXPECT_EQ(chatter_test::opensslDecrypt(lines[0], kTestLogKey),
                  chunk.substr(0, detail::kMaxPlainChunk));
    }
}
