// The crash report's parts in this process: formatting helpers, the signal translation, the
// report's sections fed from fakes, and stopping real threads.

#include "CrashTestSupport.h"

#include "common/utils/PlatformName.h"
#include "common/utils/SelfPath.h"
#include "common/utils/SuspendedThread.h"
#include "common/utils/TimestampedFileName.h"
#include "common/utils/UnableToSuspendThreadException.h"
#include "common/utils/Win32SignalHandler.h"
#include "platform/crash/ExceptionRecord.h"
#include "platform/crash/SignalThreadSuspender.h"
#include "platform/crash/TextBuilder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <regex>
#include <thread>

using namespace crash_test;

namespace {

// The second argument of appendHex is a least width: 0x2a with width 8 becomes 0000002a. Pointers
// come out as sixteen upper-case digits, while appendHex writes lower case. The report tests
// further down expect both forms.
TEST(TextBuilderTest, FormatsNumbersWithoutTheHeap)
{
    char storage[128];
    platform::TextBuilder text(storage, sizeof storage);
    // The extremes of both 64-bit types. The magnitude of INT64_MIN is one more than INT64_MAX, so
    // a formatter that simply negated the signed value would overflow here.
    text.appendDecimal(0).append(' ').appendDecimal(UINT64_MAX).append(' ').appendSigned(INT64_MIN);
    text.append(' ').appendHex(0xC0000005, 8).append(' ').appendHex(0x2a, 8).append(' ');
    text.appendPointer(0x7ffd1234abcdULL);
    EXPECT_STREQ(text.text(),
                 "0 18446744073709551615 -9223372036854775808 c0000005 0000002a 00007FFD1234ABCD");
}

TEST(TextBuilderTest, CutsWhatDoesNotFitAndStaysTerminated)
{
    // Eight bytes hold seven characters and the terminator, so the text is cut after "Unable ",
    // whose space is the seventh character.
    char storage[8];
    platform::TextBuilder text(storage, sizeof storage);
    text.append("Unable to suspend");
    EXPECT_STREQ(text.text(), "Unable ");
    EXPECT_TRUE(text.truncated());
}

TEST(TimestampedFileNameTest, PutsTheUtcTimeBetweenPrefixAndSuffix)
{
    // Taken before the name is made, so that the stamp can be bounded from both sides. All three
    // times are whole seconds, which is why the comparisons below allow equality.
    const std::time_t before = std::time(nullptr);
    // Maps the suffix passed in to the ending expected: a missing dot is added, an existing one is
    // not doubled, and an empty suffix adds no dot of its own.
    const std::map<std::string, std::string> suffixes = {
        {"log", ".log"}, {".log", ".log"}, {"", ""}};
    for (const auto& [suffix, ending] : suffixes) {
        const std::string name = makeTimestampedFileName("tq_screenshot", suffix);
        std::smatch match;
        ASSERT_TRUE(
            std::regex_match(name, match, std::regex("tq_screenshot-([0-9]{8}-[0-9]{6})(.*)")))
            << name;
        EXPECT_EQ(match[2], ending) << suffix;
        // Zeroed because strptime sets just the fields its format names. timegm then reads them as
        // UTC; mktime would apply the local time zone and shift the stamp out of its bounds.
        std::tm utc{};
        ASSERT_NE(strptime(match[1].str().c_str(), "%Y%m%d-%H%M%S", &utc), nullptr);
        const std::time_t stamp = timegm(&utc);
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, std::time(nullptr));
    }
}

TEST(PlatformNameTest, NamesEveryKindAndCallsTheRestInvalid)
{
    // The last two entries lie beyond the four named platforms: 5 is the value right after them
    // and 7 leaves a gap, so the fallback must cover more than the next number.
    const std::map<std::uint32_t, std::string> names = {
        {0, "None"},    {1, "Win32"},   {2, "OSX"},    {3, "IOS"},
        {4, "Android"}, {5, "Invalid"}, {7, "Invalid"}};
    for (const auto& [value, name] : names)
        EXPECT_EQ(platformName(static_cast<mach_type>(value)), name) << value;
}

TEST(SelfPathTest, NamesThisExecutable)
{
    // The path is spelled out from the build folder down to the file name, so renaming this test's
    // executable or moving its target means changing the string too.
    EXPECT_EQ(Utils::selfPath().string(),
              std::string(TQ_BINARY_DIR) + "/tests/common/utils/test_crash_report_parts");
}

TEST(UnableToSuspendThreadExceptionTest, CarriesThreadAndErrorInItsMessage)
{
    // Both numbers must appear in decimal in the message and also be readable through the getters.
    // The suspension tests compare report lines of this same form.
    const utils::UnableToSuspendThreadException failure(4242, 110);
    EXPECT_STREQ(failure.what(), "Unable to suspend thread 4242 due to error 110");
    EXPECT_EQ(failure.getThreadId(), 4242u);
    EXPECT_EQ(failure.getErrorCode(), 110u);
}

// The translation of signals into exception codes, for si_code values no test child raises.
TEST(ExceptionRecordTest, TranslatesEverySignalKind)
{
    struct Case {
        int signal;
        int code;
        std::uint32_t expected;
    };
    // The signal number alone does not decide the result: SIGFPE leads to eight different codes
    // here, and SIGBUS, SIGILL and SIGTRAP to two each, depending on si_code.
    const Case cases[] = {
        {SIGFPE, FPE_INTDIV, platform::ExceptionCode::IntDivideByZero},
        {SIGFPE, FPE_INTOVF, platform::ExceptionCode::IntOverflow},
        {SIGFPE, FPE_FLTDIV, platform::ExceptionCode::FltDivideByZero},
        {SIGFPE, FPE_FLTOVF, platform::ExceptionCode::FltOverflow},
        {SIGFPE, FPE_FLTUND, platform::ExceptionCode::FltUnderflow},
        {SIGFPE, FPE_FLTRES, platform::ExceptionCode::FltInexactResult},
        {SIGFPE, FPE_FLTINV, platform::ExceptionCode::FltInvalidOperation},
        {SIGFPE, FPE_FLTSUB, platform::ExceptionCode::ArrayBoundsExceeded},
        {SIGBUS, BUS_ADRALN, platform::ExceptionCode::DatatypeMisalignment},
        {SIGBUS, BUS_ADRERR, platform::ExceptionCode::InPageError},
        {SIGILL, ILL_ILLOPC, platform::ExceptionCode::IllegalInstruction},
        {SIGILL, ILL_PRVOPC, platform::ExceptionCode::PrivInstruction},
        {SIGTRAP, TRAP_BRKPT, platform::ExceptionCode::Breakpoint},
        {SIGTRAP, TRAP_TRACE, platform::ExceptionCode::SingleStep},
        {SIGSEGV, SEGV_MAPERR, platform::ExceptionCode::AccessViolation},
    };
    for (const Case& test : cases) {
        siginfo_t info{};
        info.si_signo = test.signal;
        info.si_code = test.code;
        info.si_addr = reinterpret_cast<void*>(0x1000);
        // The context argument is null, so the code has to come from the signal number and the
        // siginfo alone. The address set above is just a number to the test, which does not read
        // through it.
        const platform::ExceptionRecord record =
            platform::exceptionRecordFromSignal(test.signal, &info, nullptr);
        EXPECT_EQ(record.code, test.expected) << test.signal << "/" << test.code;
        EXPECT_NE(platform::exceptionCodeName(record.code), nullptr);
    }
    // A code without a name gives null, not a placeholder text. The exception chain test below
    // uses the same code and expects the report to fall back to printing the number.
    EXPECT_EQ(platform::exceptionCodeName(0xE06D7363), nullptr);
}

// ----- The report's sections, fed from fakes -----

class FakeRing : public utils::CrashRingSource {
public:
    // Slots in ring order from `head`; the last slot stays free, as in the real ring.
    FakeRing(std::vector<const char*> lines, int head, int capacity)
        : slots(static_cast<std::size_t>(capacity)), head(head)
    {
        // Fills the slots from head onwards and wraps at the end. With head 3, capacity 5 and four
        // lines, the slots used are 3, 4, 0 and 1, and tail becomes 2, the first free slot.
        int index = head;
        for (const char* line : lines) {
            // Each slot owns its own copy of the line, so the ring does not depend on how long the
            // caller's strings live.
            slots[static_cast<std::size_t>(index)] =
                std::make_unique<char[]>(std::strlen(line) + 1);
            std::strcpy(slots[static_cast<std::size_t>(index)].get(), line);
            index = (index + 1) % capacity;
        }
        tail = index;
        count = static_cast<int>(lines.size());
    }
    // The outputs are first set to "nothing": no slots, no lines, no oldest index. A ring held
    // elsewhere and an empty ring both return with these values, and locked is set just when slots
    // are really handed out.
    void lockSnapshot(const cbd*& out, int& lines, int& oldest) override
    {
        out = nullptr;
        lines = 0;
        oldest = -1;
        if (heldElsewhere || count == 0)
            return;
        out = slots.data();
        lines = count;
        oldest = head;
        locked = true;
    }
    // Walks the lines from oldest to newest. -1 as input asks for the start and -1 as result marks
    // the end. With head 3, five slots and tail 2, the walk gives 3, 4, 0, 1 and then -1.
    int nextIndex(int index) override
    {
        if (index == -1)
            return head;
        const int next = (index + 1) % static_cast<int>(slots.size());
        return next == tail ? -1 : next;
    }
    void unlockSnapshot() override { locked = false; }

    // Set by a test to act as if another holder had the ring's lock; lockSnapshot then hands out
    // nothing, even though there are lines.
    bool heldElsewhere = false;
    // True from a successful lockSnapshot until unlockSnapshot, so a test can see whether the
    // report gave the snapshot back.
    bool locked = false;

private:
    std::vector<cbd> slots;
    int head;
    int tail = 0;
    int count = 0;
};

// Plays back prepared thread lists. An id of 0 in a list stands for the calling thread and is
// replaced by its real id when the list is read, so tests need not know that id beforehand.
class FakeThreads : public platform::ThreadLister {
public:
    // One list per pass; the last one repeats.
    explicit FakeThreads(std::vector<std::vector<std::uint32_t>> passes) : passes(std::move(passes))
    {
    }
    int listThreads(std::uint32_t* ids, int capacity) override
    {
        // Having no lists at all stands for a failed listing. The check must come first, because
        // size() - 1 below would wrap around for an empty vector.
        if (passes.empty())
            return -1;
        // The call counter keeps growing while the index stops at the last list. With two lists,
        // calls one, two and three give the first, the second and the second again, which lets a
        // search for new threads come to an end.
        const std::vector<std::uint32_t>& list = passes[std::min(calls++, passes.size() - 1)];
        int count = 0;
        for (std::uint32_t id : list) {
            if (count < capacity)
                ids[count++] = id == 0 ? static_cast<std::uint32_t>(gettid()) : id;
        }
        return count;
    }

private:
    std::vector<std::vector<std::uint32_t>> passes;
    std::size_t calls = 0;
};

// A real function whose address serves as the one frame of every fake stack. The symbolizer can
// resolve it, and a test looks for this name in the report, so renaming it means changing that
// test.
__attribute__((noinline)) void fakeThreadBody()
{
    asm volatile("");
}

// Counts holds per thread id instead of stopping anything, so invented ids such as 1001 work.
// Every held thread shows the same one-frame stack.
class FakeSuspender : public platform::ThreadSuspender {
public:
    FakeSuspender()
    {
        trace.count = 1;
        trace.frames[0] = reinterpret_cast<std::uintptr_t>(&fakeThreadBody);
    }
    // Returns 0 or an errno value, as the real suspender does. A prepared failure returns before
    // anything changes: no hold is added and previousHolds stays as it was. On success
    // previousHolds gets the count before this hold, so a first suspension reports 0.
    int suspend(std::uint32_t threadId, int* previousHolds) override
    {
        if (failures.count(threadId))
            return failures[threadId];
        if (previousHolds != nullptr)
            *previousHolds = holds[threadId];
        ++holds[threadId];
        return 0;
    }
    void resume(std::uint32_t threadId) override { --holds[threadId]; }
    // Gives a stack just while the thread has at least one hold. It uses find because the method
    // is const and operator[] would insert an entry for an unknown id.
    const platform::StackTrace* stackOf(std::uint32_t threadId) const override
    {
        const auto held = holds.find(threadId);
        return held != holds.end() && held->second > 0 ? &trace : nullptr;
    }

    // Open to the tests: after a report, a count of 0 shows that each suspension was matched by
    // one resume.
    std::map<std::uint32_t, int> holds;
    std::map<std::uint32_t, int> failures;

private:
    platform::StackTrace trace;
};

class FakeMemory : public platform::MemoryCounterSource {
public:
    explicit FakeMemory(int error) : error(error) {}
    int readCounters(platform::MemoryCounters& counters) override
    {
        // The counters are filled even when an error is returned, so the report has to go by the
        // return value. Four different values make a mix-up between two lines of the report
        // visible.
        counters = platform::MemoryCounters{4096, 8192, 12288, 16384};
        return error;
    }

private:
    int error;
};

class ReportPartsTest : public ::testing::Test {
protected:
    // A reporter that writes into the temporary folder and hooks nothing.
    std::unique_ptr<utils::Win32SignalHandler> makeReporter(utils::CrashReporterOptions options)
    {
        // These two settings are forced on every reporter; the sources below are filled in just
        // where the test left them empty, so a test sets up nothing but the part it is about.
        options.hookProcess = false;
        options.reportFolder = folder.path() + "/reports";
        if (!options.threads)
            options.threads =
                std::make_unique<FakeThreads>(std::vector<std::vector<std::uint32_t>>{{0}});
        if (!options.suspender) {
            auto suspender = std::make_unique<FakeSuspender>();
            // The reporter takes ownership in the next line, so this pointer is good as long as
            // that reporter lives. Another makeReporter call that creates a fake suspender
            // redirects it to the new one.
            fakeSuspender = suspender.get();
            options.suspender = std::move(suspender);
        }
        if (!options.ring)
            options.ring = std::make_unique<FakeRing>(std::vector<const char*>{}, 0, 4);
        if (!options.memory)
            options.memory = std::make_unique<FakeMemory>(0);
        return std::make_unique<utils::Win32SignalHandler>("tq_parts", std::move(options));
    }

    // Returns the whole file and not just the newest report. Since reports are appended, a test
    // that writes several must parse them all and pick the one it means.
    std::string report(utils::Win32SignalHandler& reporter,
                       const platform::ExceptionPointers* exception = nullptr)
    {
        reporter.writeReport("reason for the test\n", exception);
        return readFile(reporter.getReportPath());
    }

    // Parses a text that must hold exactly one well-formed report. Fatal assertions need a void
    // function, so a failed count is recorded with EXPECT and an empty Report is returned instead
    // of indexing an empty vector.
    Report single(const std::string& text)
    {
        std::vector<Report> reports = parseReports(text);
        EXPECT_EQ(reports.size(), 1u) << text;
        if (reports.empty())
            return Report{};
        EXPECT_EQ(reports[0].error, "") << text;
        return reports[0];
    }

    TempDir folder;
    FakeSuspender* fakeSuspender = nullptr;
};

// rfind with position 0 can match at the very start and nowhere else, so this checks that no ring
// section or other text comes before the pid line.
TEST_F(ReportPartsTest, EmptyRingStartsTheReportWithThePidLine)
{
    auto reporter = makeReporter({});
    const std::string text = report(*reporter);
    EXPECT_EQ(text.rfind("pid " + std::to_string(getpid()) + " thread " + std::to_string(gettid()) +
                             " is getting backtrace\n",
                         0),
              0u)
        << text;
    EXPECT_FALSE(single(text).hasRing);
}

TEST_F(ReportPartsTest, RingLinesComeOldestFirstWithoutTheShortOnes)
{
    utils::CrashReporterOptions options;
    // Wrapped around: the oldest line sits in slot 3 of 5.
    auto ring = std::make_unique<FakeRing>(
        std::vector<const char*>{"first line", "", "12345", "fourth line"}, 3, 5);
    // Kept because the ring moves into the options and then into the reporter; the last check
    // reads its lock state while the reporter is still alive.
    FakeRing* fake = ring.get();
    options.ring = std::move(ring);
    auto reporter = makeReporter(std::move(options));
    const std::string text = report(*reporter);
    // The header counts all four lines in the ring, but the empty one and "12345" are not written.
    // The two that remain keep their order although they sit in slots 3 and 1.
    EXPECT_EQ(
        text.rfind(
            "Brindle Zovodev version 1.0.0.0\r\nDebug chatter follows... approximately 4 lines of "
            "chatter.\r\n\r\nfirst line\r\nfourth line\r\n\r\nEnd debug chatter.\r\npid ",
            0),
        0u)
        << text;
    EXPECT_FALSE(fake->locked) << "the snapshot was not released";
}

TEST_F(ReportPartsTest, RingOfShortLinesKeepsTheSectionButNoLine)
{
    // All three lines are five characters or shorter. The header still announces 3, so the
    // announced count and the number of lines that follow may differ.
    utils::CrashReporterOptions options;
    options.ring = std::make_unique<FakeRing>(std::vector<const char*>{"", "abc", "12345"}, 0, 4);
    auto reporter = makeReporter(std::move(options));
    const Report parsed = single(report(*reporter));
    ASSERT_TRUE(parsed.hasRing);
    EXPECT_EQ(parsed.ringCount, 3);
    EXPECT_TRUE(parsed.ringLines.empty());
}

// The ring has a line long enough to be written, so the missing section can come just from the
// refused snapshot. The rest of the report must still be complete.
TEST_F(ReportPartsTest, SnapshotHeldElsewhereLeavesTheRingOut)
{
    utils::CrashReporterOptions options;
    auto ring = std::make_unique<FakeRing>(std::vector<const char*>{"a line of the log"}, 0, 4);
    ring->heldElsewhere = true;
    options.ring = std::move(ring);
    auto reporter = makeReporter(std::move(options));
    EXPECT_FALSE(single(report(*reporter)).hasRing);
}

TEST_F(ReportPartsTest, PassesRepeatUntilNoThreadIsNewAndAllResumeAfterwards)
{
    utils::CrashReporterOptions options;
    // A thread starts while the first pass runs.
    options.threads = std::make_unique<FakeThreads>(
        std::vector<std::vector<std::uint32_t>>{{0, 1001}, {0, 1001, 1002}});
    auto reporter = makeReporter(std::move(options));
    const Report parsed = single(report(*reporter));
    const long self = gettid();
    // The line of the reporting thread opens each pass, so there are three passes. The first finds
    // 1001, the second finds 1002, and the third sees the repeated second list, finds nobody new
    // and ends the search. 1001 is listed again but not suspended again.
    const std::vector<std::pair<long, std::string>> expected = {{self, " is getting backtrace"},
                                                                {1001, " suspending..."},
                                                                {self, " is getting backtrace"},
                                                                {1002, " suspending..."},
                                                                {self, " is getting backtrace"}};
    EXPECT_EQ(parsed.threadLines, expected);
    // The reporting thread's own stack comes first, then the others in the order in which they
    // were suspended.
    ASSERT_EQ(parsed.stacks.size(), 3u);
    EXPECT_EQ(parsed.stacks[1].first, 1001);
    EXPECT_EQ(parsed.stacks[2].first, 1002);
    ASSERT_EQ(parsed.stacks[1].second.size(), 1u);
    EXPECT_NE(parsed.stacks[1].second[0].function.find("fakeThreadBody"), std::string::npos);
    EXPECT_EQ(fakeSuspender->holds[1001], 0);
    EXPECT_EQ(fakeSuspender->holds[1002], 0);
}

TEST_F(ReportPartsTest, ThreadSnapshotFailureLeavesOnlyTheCurrentStack)
{
    utils::CrashReporterOptions options;
    // With no lists, listThreads returns -1. The report notes this, goes on to the "all threads
    // suspended" line and still writes the stack of the reporting thread.
    options.threads = std::make_unique<FakeThreads>(std::vector<std::vector<std::uint32_t>>{});
    auto reporter = makeReporter(std::move(options));
    const std::string text = report(*reporter);
    EXPECT_NE(
        text.find(
            " is getting backtrace\nUnable to snapshot thread state\nall threads suspended\n"),
        std::string::npos);
    EXPECT_EQ(single(text).stacks.size(), 1u);
}

TEST_F(ReportPartsTest, ThreadsThatCannotBeSuspendedAreNamedAndLeftOut)
{
    utils::CrashReporterOptions options;
    options.threads = std::make_unique<FakeThreads>(
        std::vector<std::vector<std::uint32_t>>{{0, 1001, 1002, 1003}});
    // Room for two: the third thread finds none.
    options.maxSuspendedThreads = 2;
    auto reporter = makeReporter(std::move(options));
    // Has to wait until makeReporter has created the fake. In the first pass 1001 fails with EPERM
    // (1), while 1002 and 1003 take both places. As threads were added, a second pass follows and
    // tries 1001 again; now the full table refuses it with ENOSPC (28).
    fakeSuspender->failures[1001] = EPERM;
    const Report parsed = single(report(*reporter));
    // Tried again in the second pass, when the room is taken (ENOSPC).
    EXPECT_EQ(parsed.suspensionFailures,
              (std::vector<std::string>{"Unable to suspend thread 1001 due to error 1",
                                        "Unable to suspend thread 1001 due to error 28"}));
    ASSERT_EQ(parsed.stacks.size(), 3u);
    EXPECT_EQ(parsed.stacks[1].first, 1002);
    EXPECT_EQ(parsed.stacks[2].first, 1003);

    utils::CrashReporterOptions crowded;
    crowded.threads =
        std::make_unique<FakeThreads>(std::vector<std::vector<std::uint32_t>>{{0, 2001, 2002}});
    // One place for two threads: 2001 takes it, and 2002 is refused for lack of room although the
    // suspender itself would accept it.
    crowded.maxSuspendedThreads = 1;
    auto full = makeReporter(std::move(crowded));
    // Both reporters may share the file: the last report is this one.
    const std::vector<Report> reports = parseReports(report(*full));
    // File names carry the time in whole seconds, so two reporters made within the same second
    // append to one file. Hence the last report is examined and no count is assumed.
    ASSERT_FALSE(reports.empty());
    ASSERT_FALSE(reports.back().suspensionFailures.empty());
    EXPECT_EQ(reports.back().suspensionFailures[0],
              "Unable to suspend thread 2002 due to error 28");
}

TEST_F(ReportPartsTest, MemoryCounterFailureNamesTheError)
{
    utils::CrashReporterOptions options;
    // EACCES is 13, printed with the report's "d" suffix for decimal numbers. The failure line
    // replaces all four counters, and the module list still follows.
    options.memory = std::make_unique<FakeMemory>(EACCES);
    auto reporter = makeReporter(std::move(options));
    const std::string text = report(*reporter);
    EXPECT_NE(
        text.find("reason for the test\nGetProcessMemoryInfo() failed: 13d\n\nLoaded modules:\n"),
        std::string::npos)
        << text;
}

TEST_F(ReportPartsTest, MemoryCountersInBytes)
{
    auto reporter = makeReporter({});
    EXPECT_NE(report(*reporter).find(
                  "reason for the test\n     Working set: 4096d\nPeak working set: 8192d\n"
                  "       Committed: 12288d\n     Peak commit: 16384d\n"),
              std::string::npos);
}

TEST_F(ReportPartsTest, ExceptionChainIsWrittenRecordByRecord)
{
    platform::ExceptionRecord inner;
    // The inner record has a named code and two parameters, the outer one an unnamed code and
    // none. Together they cover both ways of writing the code as well as the presence and absence
    // of Information lines.
    inner.code = platform::ExceptionCode::AccessViolation;
    inner.address = 0x401000;
    inner.numberParameters = 2;
    inner.information[0] = 1;
    inner.information[1] = 0x10;
    platform::ExceptionRecord outer;
    outer.code = 0xE06D7363;  // no name
    outer.flags = 1;
    outer.nested = &inner;
    outer.address = 0x7f0000001234;
    // The report reads both records through plain pointers, so they must stay alive until it is
    // written. The second member is null: no context is given.
    const platform::ExceptionPointers pointers{&outer, nullptr};
    auto reporter = makeReporter({});
    const std::string text = report(*reporter, &pointers);
    EXPECT_NE(
        text.find(
            "reason for the test\n"
            "\nEXCEPTION RECORD\nEXCEPTION: 0xe06d7363\nFlags: 0x00000001\n@ 0x00007F0000001234\n"
            "\nEXCEPTION RECORD\nEXCEPTION_ACCESS_VIOLATION\nFlags: 0x00000000\n@ 0x0000000000401000\n"
            "Information[0]: 0x00000001\nInformation[1]: 0x00000010\n     Working set: "),
        std::string::npos)
        << text;
}

TEST_F(ReportPartsTest, PointersWithoutRecordSaySo)
{
    // Differs from passing no pointers at all, which is what report() does by default: there the
    // reason is followed directly by the memory counters, here by a sentence about the absent
    // record.
    const platform::ExceptionPointers pointers{nullptr, nullptr};
    auto reporter = makeReporter({});
    EXPECT_NE(report(*reporter, &pointers)
                  .find("reason for the test\nException pointers given, no exception record.\n"),
              std::string::npos);
}

TEST_F(ReportPartsTest, ReportsAppendToTheFileNamedAtConstruction)
{
    auto reporter = makeReporter({});
    const std::string path = reporter->getReportPath();
    // The path is already known before anything has been written, and both reports below must end
    // up in that one file.
    EXPECT_TRUE(std::regex_match(path, std::regex(".*/reports/tq_parts-[0-9]{8}-[0-9]{6}\\.log")));
    reporter->writeReport("first\n");
    reporter->writeReport("second\n");
    const std::vector<Report> reports = parseReports(readFile(path));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].reason, "first\n");
    EXPECT_EQ(reports[1].reason, "second\n");
    // The module list is written with a reporter's first report and left out of its later ones, so
    // a reader of a later report has to look for it further up in the file.
    EXPECT_FALSE(reports[0].modules.empty());
    EXPECT_TRUE(reports[1].modules.empty());
}

// ----- Suspension entries and real threads -----

TEST(SuspendedThreadTest, EveryEntryStandsForOneSuspension)
{
    FakeSuspender suspender;
    {
        // Constructing an entry suspends the thread, copying it suspends once more, and destroying
        // it resumes. The fake's counter follows each step: 1, then 2 with the copy, then 1 again.
        utils::SuspendedThread first(77, suspender);
        EXPECT_EQ(suspender.holds[77], 1);
        {
            const utils::SuspendedThread copy(first);
            EXPECT_EQ(suspender.holds[77], 2);
            EXPECT_TRUE(copy == first);
        }
        EXPECT_EQ(suspender.holds[77], 1);
        // Returns the number of holds before the new one, here 1. The entry also owns this extra
        // hold: leaving the scope brings the count from 2 down to 0.
        EXPECT_EQ(first.suspendAgain(), 1);
        EXPECT_EQ(suspender.holds[77], 2);
    }
    EXPECT_EQ(suspender.holds[77], 0);
}

TEST(SuspendedThreadTest, RefusesTheCallingThreadAndPassesFailuresOn)
{
    FakeSuspender suspender;
    try {
        // The fake would accept any id without a prepared failure, so this refusal has to come
        // from SuspendedThread itself. A thread that stopped itself could not go on to resume
        // anyone.
        utils::SuspendedThread self(static_cast<std::uint32_t>(gettid()), suspender);
        FAIL() << "the calling thread was accepted";
    } catch (const utils::UnableToSuspendThreadException& failure) {
        EXPECT_EQ(failure.getErrorCode(), static_cast<std::uint32_t>(EINVAL));
    }
    // Here the suspender is the one that fails, and its errno value must come out as an exception
    // and not as an entry that holds nothing.
    suspender.failures[88] = ESRCH;
    EXPECT_THROW(utils::SuspendedThread(88, suspender), utils::UnableToSuspendThreadException);
}

// The counter shows whether the thread is running. The function is kept out of line so that it has
// a frame of its own, which the test finds by its full signature; changing name or parameters
// means changing the expected text.
__attribute__((noinline)) void spinUntil(std::atomic<bool>& stop, std::atomic<long>& rounds)
{
    while (!stop.load())
        rounds.fetch_add(1);
}

// Polls every millisecond for up to ten seconds and returns false after that, so a condition that
// stays false fails the test instead of hanging it. The steady clock keeps the limit unaffected by
// changes of the system time.
bool waitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(SignalThreadSuspenderTest, HoldsARunningThreadUntilTheLastResume)
{
    platform::SignalThreadSuspender suspender(std::chrono::milliseconds(5000));
    ASSERT_TRUE(suspender.isReady());
    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
    std::atomic<std::uint32_t> id{0};
    std::thread spinner([&] {
        // Stored before the spinning starts, so once the test sees rounds above 0 the id is valid
        // as well.
        id = static_cast<std::uint32_t>(gettid());
        spinUntil(stop, rounds);
    });
    ASSERT_TRUE(waitFor([&] { return rounds.load() > 0; }));

    ASSERT_EQ(suspender.suspend(id), 0);
    // Starts at -1 so that a suspender that left it untouched would be noticed. The second
    // suspension must report the one hold that already exists.
    int previous = -1;
    ASSERT_EQ(suspender.suspend(id, &previous), 0);
    EXPECT_EQ(previous, 1);
    // Read after suspend has returned, when the thread must already be stopped. Any later change
    // of the counter means that it ran while held.
    const long held = rounds.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rounds.load(), held) << "the thread ran while held";
    const platform::StackTrace* stack = suspender.stackOf(id);
    ASSERT_NE(stack, nullptr);
    ASSERT_GT(stack->count, 0);
    // The stack starts at the interrupted instruction, not in the signal handler.
    platform::Symbolizer symbols;
    auto first = std::make_unique<platform::SymbolInfo>();
    symbols.describe(stack->frames[0], *first);
    ASSERT_GT(first->count, 0);
    // One address can stand for several levels when the atomic calls are inlined into the loop.
    // The last level is the function that contains them, so the check holds wherever in the loop
    // the thread was stopped.
    EXPECT_STREQ(first->levels[first->count - 1].function,
                 "(anonymous namespace)::spinUntil(std::atomic<bool>&, std::atomic<long>&)");

    // Two suspensions need two resumes: after this one the counter must still stand still, and
    // after the next it must move again and the stack must be gone.
    suspender.resume(id);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rounds.load(), held) << "one hold is still there";
    suspender.resume(id);
    EXPECT_TRUE(waitFor([&] { return rounds.load() > held; }));
    EXPECT_EQ(suspender.stackOf(id), nullptr);
    stop = true;
    spinner.join();
}

TEST(SignalThreadSuspenderTest, ThreadThatBlocksTheSignalTimesOutAndGoneThreadsAreNamed)
{
    // The suspension below has to wait out this whole limit, so it is kept short here, unlike the
    // five seconds in the test above, where an answer is expected.
    platform::SignalThreadSuspender suspender(std::chrono::milliseconds(100));
    ASSERT_TRUE(suspender.isReady());
    std::atomic<bool> stop{false};
    std::atomic<std::uint32_t> id{0};
    std::thread blocker([&] {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, platform::SignalThreadSuspender::signalNumber());
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        // Stored after the signal is blocked. The test waits for a non-zero id, so it cannot send
        // the signal before the mask is in place.
        id = static_cast<std::uint32_t>(gettid());
        while (!stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(waitFor([&] { return id.load() != 0; }));
    // The blocked signal stays pending and the thread does not answer, so the wait ends with
    // ETIMEDOUT. No stack may be offered for a thread that was not stopped.
    EXPECT_EQ(suspender.suspend(id), ETIMEDOUT);
    EXPECT_EQ(suspender.stackOf(id), nullptr);
    stop = true;
    blocker.join();
    // The thread has ended; once the kernel has let go of its task (join returns a
    // moment before that), its id is no thread of this process any more.
    const std::string task = "/proc/self/task/" + std::to_string(id.load());
    ASSERT_TRUE(waitFor([&] { return access(task.c_str(), F_OK) != 0; }));
    EXPECT_EQ(suspender.suspend(id), ESRCH);
    // The calling thread is refused with EINVAL at once; it could not both wait for the answer and
    // be the one held.
    EXPECT_EQ(suspender.suspend(static_cast<std::uint32_t>(gettid())), EINVAL);
}

}  // namespace
