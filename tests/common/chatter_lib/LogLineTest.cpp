/*
 * Drives the logging front end, both streamed LogLine objects and printf-style calls, and reads
 * the results back from the library's ring buffer or its dump file. A streamed line reaches the
 * ring when its LogLine is destroyed, so the tests let the statement or scope end before they call
 * logged(). Ring, encryption mode and dump location are shared by the whole process: the fixture
 * takes care of the first two, and the tests that change the dump location put it back themselves.
 */
#include "ChatterTestSupport.h"

#include "common/chatter_lib/ChatterBuffer.h"
#include "common/chatter_lib/ChatterLibInitializer.h"
#include "common/chatter_lib/CircularBuffer.h"
#include "common/chatter_lib/CircularBufferDump.h"
#include "common/chatter_lib/LogLine.h"
#include "common/chatter_lib/SetLogEncryptMode.h"
#include "support/LogRing.h"
#include "support/ScopedUmask.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <stdexcept>

using ChatterLib::ChatterLibInitializer;

namespace {

// Lines written through this process's own logging library. It was built without settings
// (system log off, so the ring side encrypts); the ring side is switched to plain here so
// that the lines can be read back, and the ring is emptied before each test.
class ChatterLogLine : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, which would otherwise dereference global() without
    // an initialized library.
    void SetUp() override { ASSERT_TRUE(ChatterLibInitializer::isInitialized()); }
    // Plain and empty for the test; the mode comes back afterwards.
    tqtest::LogRing m_plainRing;

    static CircularBuffer& ring() { return *ChatterLibInitializer::global()->GetCircularBuffer(); }

    // The lines pushed since SetUp, oldest first (the ring was emptied, so slot order is age order).
    static std::vector<std::string> logged()
    {
        std::vector<std::string> lines = ring().lines();
        // Cuts the list to the number of lines written, so that unused slots do not count as
        // entries.
        lines.resize(ring().size());
        return lines;
    }
};

// The call is stored, not made, while the table is built: it has to run inside the test, after the
// ring is emptied and between the two clock readings. The name becomes part of the test's name, so
// it must be unique and free of blanks.
struct FormatCase {
    const char* name;
    std::function<void()> log;
    const char* level;
    std::string text;
};

void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << c.name;
}

class LineFormatTest : public ChatterLogLine, public ::testing::WithParamInterface<FormatCase> {};

}  // namespace

// The test runs with TZ far from UTC (see the test's environment), so a local time would show.
TEST_P(LineFormatTest, WritesOneEntryWithHeaderAndItemsJoinedByOneBlank)
{
    const FormatCase& c = GetParam();
    // The header's time must fall between these two readings, give or take the second that
    // textAfterHeader allows.
    const std::time_t before = std::time(nullptr);
    c.log();
    const std::time_t after = std::time(nullptr);
    const std::vector<std::string> lines = logged();
    // Has to be fatal, because the next line reads lines[0].
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(chatter_test::textAfterHeader(lines[0], c.level, before, after), c.text);
}

// Numbers are formatted as a standard stream or printf would: 255 under std::hex gives ff, and
// %5.1f turns 2.25, an exact tie, into the even 2.2 padded to five characters. The 300-character
// text must arrive uncut. The lambda at the end makes the test names readable.
INSTANTIATE_TEST_SUITE_P(
    ChatterLogLineLevels, LineFormatTest,
    ::testing::Values(
        FormatCase{"Warning", [] { logWarning() << "Port" << 20497 << "busy"; }, "Warning",
                   "Port 20497 busy"},
        FormatCase{"Debug", [] { logDebug() << 'c' << 1.5 << -3 << std::string("s"); }, "D",
                   "c 1.5 -3 s"},
        FormatCase{"Information", [] { logInformation() << "info"; }, "Information", "info"},
        FormatCase{"EmptyItemStillCounts", [] { logInformation() << ""; }, "Information", ""},
        FormatCase{"CriticalWithEndl",
                   [] { logCritical() << "Failed to set signal handler" << std::endl; }, "Critical",
                   "Failed to set signal handler"},
        FormatCase{"Fatal", [] { logFatal() << "F"; }, "Fatal", "F"},
        FormatCase{"ToClog", [] { logInformationToClog() << "clog"; }, "Information", "clog"},
        FormatCase{"Unencrypted", [] { logDebugUnencrypted() << "plain"; }, "D", "plain"},
        FormatCase{"NullPointerIsWrittenAsNull",
                   [] {
                       // A variable is used because a bare nullptr has its own type and would not
                       // select the const char* case. A standard stream has undefined behaviour
                       // for such a pointer; the log line writes (null).
                       const char* missing = nullptr;
                       logDebug() << "a" << missing << "b";
                   },
                   "D", "a (null) b"},
        FormatCase{"ManipulatorsAddNoBlank",
                   [] { logDebug() << "x" << std::hex << 255 << std::dec << 10; }, "D", "x ff 10"},
        FormatCase{"PrintfDebug",
                   [] { chatter_printf_debug("Required message not handled: %d", 47); }, "D",
                   "Required message not handled: 47"},
        FormatCase{"PrintfInfo", [] { chatter_printf_info("%s=%d", "port", 20497); }, "Information",
                   "port=20497"},
        FormatCase{"PrintfWarning", [] { chatter_printf_warning("%s", "w"); }, "Warning", "w"},
        FormatCase{"PrintfCritical", [] { chatter_printf_critical("%5.1f", 2.25); }, "Critical",
                   "  2.2"},
        FormatCase{"PrintfFatal", [] { chatter_printf_fatal("%s", std::string(300, 'y').c_str()); },
                   "Fatal", std::string(300, 'y')}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST_F(ChatterLogLine, LineWithNothingStreamedWritesNothing)
{
    // The temporary is destroyed at the semicolon, the named line below at its closing brace.
    // Neither leaves even a header, in contrast to the EmptyItemStillCounts case, where an empty
    // string was streamed.
    logDebug();
    {
        LogLine line = logWarning();
    }
    EXPECT_TRUE(logged().empty());
}

TEST_F(ChatterLogLine, EndlKeepsTheLineBreakWithoutABlankBeforeIt)
{
    // The ring cuts at the line feed: one entry, no trailing blank, no empty entry after it.
    logCritical() << "Failed to set signal handler" << std::endl;
    // One log line becomes two entries here. The header is written once, so the second entry is
    // just the separating blank and b.
    logDebug() << "a" << std::endl << "b";
    const std::vector<std::string> lines = logged();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[0], ::testing::EndsWith(": Failed to set signal handler"));
    EXPECT_THAT(lines[1], ::testing::EndsWith(": a"));
    EXPECT_EQ(lines[2], " b");
}

TEST_F(ChatterLogLine, MovedLineIsWrittenOnce)
{
    {
        // The inner scope destroys both objects before the ring is read. The object moved from
        // must write nothing, and the blank before "moved" shows that the new one continues the
        // same line.
        LogLine first = logDebug();
        first << "once";
        LogLine second(std::move(first));
        second << "moved";
    }
    const std::vector<std::string> lines = logged();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::EndsWith(": once moved"));
}

// The return value and the effect on the ring are kept apart, because a call can return 0 and
// write nothing, or count more characters than it logs.
struct PrintfCase {
    std::function<int()> call;
    int result;
    bool writes;
};

TEST_F(ChatterLogLine, PrintfFamilyReturnsTheFormattedLength)
{
    // "Required message not handled: 47" has 32 characters. In "a%cb" the zero becomes a NUL
    // between a and b, which makes 3.
    const std::vector<PrintfCase> cases = {
        {[] { return chatter_printf_debug("Required message not handled: %d", 47); }, 32, true},
        {[] { return chatter_printf_warning("%s", ""); }, 0, false},
        {[] { return chatter_printf_info("%s", std::string(5000, 'z').c_str()); }, 5000, true},
        // The text is taken up to its first NUL, the result counts the whole formatted text.
        {[] { return chatter_printf_critical("a%cb", 0); }, 3, true},
        {[] {
             const char* noFormat = nullptr;
             return chatter_printf_fatal(noFormat);
         },
         0, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Emptied for each case, so that an entry can only come from that case's own call.
        ring().clear();
        EXPECT_EQ(cases[i].call(), cases[i].result) << "case " << i;
        EXPECT_EQ(!logged().empty(), cases[i].writes) << "case " << i;
    }
    // Repeats the NUL case to look at the entry itself: the header and the a stay, and the b after
    // the NUL is gone.
    ring().clear();
    chatter_printf_critical("a%cb", 0);
    EXPECT_THAT(logged(), ::testing::ElementsAre(::testing::EndsWith("]: a")));
}

TEST_F(ChatterLogLine, InvalidModeIsRefusedAndTheModeStays)
{
    for (int mode : {3, -1, 7}) {
        try {
            setLogEncryptMode(mode);
            // Reached only when the mode was accepted. It records the failure without leaving the
            // loop, so the other modes are still tried.
            ADD_FAILURE() << "accepted " << mode;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()), "unhandled mode: " + std::to_string(mode));
        }
        EXPECT_EQ(ChatterLibInitializer::global()->GetEncryptMode(), ChatterLib::EncryptNone);
    }
    // The stored mode alone would not prove it: a line is written to show that the ring still
    // receives plain text.
    logDebug() << "still plain";
    EXPECT_THAT(logged(), ::testing::ElementsAre(::testing::EndsWith("]: still plain")));
}

TEST_F(ChatterLogLine, ProceduralSnapshotWalksTheLibraryRingOldestFirst)
{
    for (int i = 0; i < 3; ++i)
        logDebug() << "walk" << i;
    const cbd* slots = nullptr;
    int count = 0;
    int oldest = 0;
    chatter_lock_buffer(slots, count, oldest);
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(count, 3);
    std::vector<std::string> walked;
    // Index -1 both starts and ends a walk. The texts are copied because the slots may change once
    // the snapshot is released.
    for (int i = chatter_next_index(-1); i != -1; i = chatter_next_index(i))
        walked.emplace_back(slots[i].get());
    std::vector<std::string> backwards;
    // From -1 this direction starts at the newest entry, so the walk gives 2, 1, 0.
    for (int i = chatter_prev_index(-1); i != -1; i = chatter_prev_index(i))
        backwards.emplace_back(slots[i].get());
    // Released before the next ASSERT, whose early return would otherwise leave the ring locked
    // and later pushes waiting.
    chatter_unlock_buffer();
    ASSERT_EQ(walked.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_THAT(walked[static_cast<std::size_t>(i)],
                    ::testing::EndsWith("]: walk " + std::to_string(i)));
        // Entry i from the old end is entry 2 - i from the new end.
        EXPECT_EQ(backwards[static_cast<std::size_t>(2 - i)], walked[static_cast<std::size_t>(i)]);
    }
}

TEST_F(ChatterLogLine, DumpIsItsOwnersAloneAndALinkAtItsNameIsNeverFollowed)
{
    chatter_test::TempDir dir;
    const std::string path = dir.file("ring.dump");
    const std::string link = dir.file("link.dump");
    // This file is never created, so the link dangles. A dump that followed the link would create
    // it, which the last check would notice.
    const std::string target = dir.file("elsewhere.txt");
    ::symlink(target.c_str(), link.c_str());
    const std::string previous = dump_location();
    logDebug() << "private";
    {
        // Under this mask a file created with mode 0666 would come out as 0644, so the 0600
        // expected below has to come from the dump itself.
        const tqtest::ScopedUmask mask(022);
        init_dump_location(path);
        dump_to_file();
        init_dump_location(link);
        dump_to_file();
    }
    init_dump_location(previous);

    ASSERT_EQ(tqtest::fileMode(path), 0600u);
    struct stat status {};
    // lstat looks at the link itself; stat would follow it and fail on the absent target.
    EXPECT_NE(::lstat(link.c_str(), &status), -1);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_NE(::access(target.c_str(), F_OK), 0);
}

TEST_F(ChatterLogLine, DumpAppendsEveryWrittenSlotToTheDumpLocation)
{
    chatter_test::TempDir dir;
    const std::string path = dir.file("ring.dump");
    const std::string previous = dump_location();
    init_dump_location(path);
    const std::time_t before = std::time(nullptr);
    logDebug() << "first\n\n";  // a line and an empty entry after it
    logWarning() << "second";
    const std::time_t after = std::time(nullptr);
    // Two dumps of an unchanged ring show that the file is appended to and that dumping does not
    // empty the ring.
    dump_to_file();
    dump_to_file();
    // Restored before the checks, since a fatal one returns early and would leave later tests with
    // a path in a removed folder.
    init_dump_location(previous);

    // Each dump is the three entries, oldest first, one per line.
    const std::string dump = chatter_test::readFile(path);
    // Fatal, because back() on an empty string is undefined.
    ASSERT_FALSE(dump.empty());
    EXPECT_EQ(dump.back(), '\n');
    const std::vector<std::string> lines = chatter_test::splitLines(dump);
    ASSERT_EQ(lines.size(), 6u) << dump;
    for (std::size_t first : {0u, 3u}) {
        EXPECT_EQ(chatter_test::textAfterHeader(lines[first], "D", before, after), "first");
        EXPECT_EQ(lines[first + 1], "");
        EXPECT_EQ(chatter_test::textAfterHeader(lines[first + 2], "Warning", before, after),
                  "second");
    }
}
