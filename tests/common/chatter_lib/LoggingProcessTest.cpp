// Behaviour that depends on the settings the logging library reads while it is built, before
// main: each case prepares a settings store, runs this executable again as a child with
// XDG_CONFIG_HOME pointing at the store, and checks the child's console output and the ring
// lines the child reports.
#include "ChatterTestSupport.h"

#include "common/chatter_lib/ChatterBuffer.h"
#include "common/chatter_lib/ChatterLibInitializer.h"
#include "common/chatter_lib/CircularBuffer.h"
#include "common/chatter_lib/CircularBufferDump.h"
#include "common/chatter_lib/LogLine.h"
#include "common/chatter_lib/SetLogEncryptMode.h"
#include "support/SettingsSandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

using chatter_test::kTestLogKey;
using ChatterLib::ChatterLibInitializer;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Stands first among the child's arguments, followed by the scenario and the report path; main
// tells a child from a normal test run by it.
constexpr const char* kChildSwitch = "--chatter-child";
constexpr const char* kMarker = "!! encryption error !!";
// The "threads" scenario: lines logged together, encrypted.
constexpr int kChildThreads = 8;
// 8 threads with 15 lines make 120 lines, and an encrypted line takes two entries, so the ring
// must hold 240 without dropping any.
constexpr int kChildLinesPerThread = 15;

// Logs before the library is built and after it is gone: its initialisation priority
// makes it the first static object constructed and the last destroyed, whatever the
// link order.
struct EarlyAndLateLogger {
    EarlyAndLateLogger()
    {
        initializedEarly = ChatterLibInitializer::isInitialized();
        // The line is kept in a variable so that its state can be asked after text was streamed
        // into it.
        LogLine line = logWarning();
        line << "early line";
        disabledEarly = line.isDisabled();
        // A snapshot of a ring that existed would have to be released; without one there is none.
        if (initializedEarly)
            return;
        chatter_lock_buffer(earlySlots, earlyCount, earlyOldest);
        // With no ring there is no first index either, so the walk has to end at once with -1.
        earlyNext = chatter_next_index(-1);
    }
    // Runs after main has returned, in parent and child alike. What it does shows up in two ways:
    // "late" must not appear on the child's console, and a crash would change the exit code that
    // runScenario checks.
    ~EarlyAndLateLogger()
    {
        logWarning() << "late line";
        chatter_printf_warning("%s", "late printf");
        const cbd* slots = nullptr;
        int count = 1;
        int oldest = 1;
        chatter_lock_buffer(slots, count, oldest);
        chatter_unlock_buffer();
    }
    // The start values differ from the expected results, apart from the null slots, so a
    // constructor that failed to store its findings would not pass the test by accident.
    bool initializedEarly = true;
    bool disabledEarly = false;
    const cbd* earlySlots = nullptr;
    int earlyCount = -5;
    int earlyOldest = -5;
    int earlyNext = -5;
};

// Lower numbers are constructed earlier and destroyed later, and 101 is the lowest one GCC leaves
// to programs.
__attribute__((init_priority(101))) EarlyAndLateLogger earlyAndLate;

// ---- the child's side ----

class Report {
public:
    explicit Report(const std::string& path) : out(path, std::ios::binary) {}
    // The parent splits at the first blank after the key, so a key must not contain one. The value
    // may, as in "unhandled mode: 3", but it must stay on one line.
    void note(const std::string& key, const std::string& value)
    {
        out << "note " << key << " " << value << "\n";
    }
    // Entries are written in hex so that their bytes cannot disturb the line-based report. An
    // empty entry becomes "ring " with nothing behind it and is still counted by the parent.
    void ring()
    {
        const cbd* slots = nullptr;
        int count = 0;
        int oldest = 0;
        chatter_lock_buffer(slots, count, oldest);
        if (!slots)
            return;
        for (int i = chatter_next_index(-1); i != -1; i = chatter_next_index(i))
            out << "ring " << chatter_test::toHex(slots[i].get()) << "\n";
        chatter_unlock_buffer();
    }

private:
    std::ofstream out;
};

// Records the outcome instead of stopping, so a scenario can go on logging after a refused mode.
// Any exception other than a logic_error would end the child, and the parent would see its exit
// code.
void tryMode(Report& report, int mode)
{
    try {
        setLogEncryptMode(mode);
        report.note("accepted", std::to_string(mode));
    } catch (const std::logic_error& error) {
        report.note("error", error.what());
    }
}

int runChild(const std::string& scenario, const std::string& reportPath)
{
    Report report(reportPath);
    if (scenario == "lines") {
        // The streamed parts are joined with single blanks, giving "Port 20497 busy".
        logWarning() << "Port" << 20497 << "busy";
        // A line into which nothing is streamed leaves no entry, whereas the next one, given an
        // empty text, leaves a header with nothing after it.
        logDebug();
        logInformation() << "";
        // The streamed line break reaches the console but does not add a second ring entry.
        logCritical() << "Failed to set signal handler" << std::endl;
        logFatal() << "fatal" << 1.5;
        const char* missing = nullptr;
        // A null character pointer is logged as "(null)".
        logDebug() << "null" << missing << "after";
        chatter_printf_debug("Required message not handled: %d", 47);
        chatter_printf_info("%s-%s", "a", "b");
        // A formatted text that comes out empty is dropped, unlike the empty text streamed above;
        // the expected list has no entry for it.
        chatter_printf_warning("%s", "");
        logDebugUnencrypted() << "unencrypted";
        logInformationToClog() << "to clog";
    } else if (scenario == "encrypted") {
        logWarning() << "Port" << 20497 << "busy";
        // Together with its header this is longer than the 4096-byte stream buffer and so is
        // encrypted in two pieces.
        logInformation() << std::string(5000, 'x');
        logDebugUnencrypted() << "never encrypted";
    } else if (scenario == "threads") {
        setLogEncryptMode(1);
        std::vector<std::thread> threads;
        for (int t = 0; t < kChildThreads; ++t) {
            // The thread number is captured by value, because the loop goes on changing t while
            // the threads run.
            threads.emplace_back([t] {
                for (int i = 0; i < kChildLinesPerThread; ++i)
                    logDebug() << "thread" << t << "line" << i
                               << std::string(static_cast<std::size_t>(10 + i), 'a' + t);
            });
        }
        // All threads must have finished before the ring is reported, or late lines would be
        // absent from the count.
        for (std::thread& thread : threads)
            thread.join();
    } else if (scenario == "modes") {
        // No mode has been set yet, so this line shows the default, which the parent expects to
        // depend on the system log setting.
        logDebug() << "m0";
        tryMode(report, 2);
        logDebug() << "m2";
        tryMode(report, 3);
        tryMode(report, -1);
        // Taken after both refused modes: it must still be the 2 that was accepted before them.
        report.note("mode", std::to_string(ChatterLibInitializer::global()->GetEncryptMode()));
        logDebug() << "after3";
        tryMode(report, 1);
        logDebug() << "m1";
        logInformationToClog() << "c1";
        // Under mode 1 the clog line above is encrypted, while this one must stay plain.
        logDebugUnencrypted() << "u1";
        tryMode(report, 0);
        logDebug() << "m0b";
    } else if (scenario == "secret") {
        logDebug() << "secret one";
        logDebug() << "secret two";
        // Turning encryption off lets the third line appear as text, which proves that the two
        // failures before it did not stop logging.
        setLogEncryptMode(2);
        logDebug() << "plain three";
    } else if (scenario == "capacity") {
        report.note(
            "capacity",
            std::to_string(ChatterLibInitializer::global()->GetCircularBuffer()->capacity()));
    } else if (scenario == "early") {
        // These values were stored by the static object before main; here they are merely passed
        // on, with each bool written as 0 or 1.
        report.note("initialized", std::to_string(earlyAndLate.initializedEarly));
        report.note("disabled", std::to_string(earlyAndLate.disabledEarly));
        report.note("snapshot", std::to_string(earlyAndLate.earlySlots == nullptr) + " " +
                                    std::to_string(earlyAndLate.earlyCount) + " " +
                                    std::to_string(earlyAndLate.earlyOldest) + " " +
                                    std::to_string(earlyAndLate.earlyNext));
        logWarning() << "main line";
    } else if (scenario == "dump") {
        // With encryption off the ring entry is plain text, and the parent can compare it directly
        // with the dump file.
        setLogEncryptMode(2);
        logDebug() << "dumped";
        dump_to_file();
    } else {
        // An unknown scenario makes the parent's exit code check fail instead of passing with an
        // empty report.
        return 2;
    }
    report.ring();
    return 0;
}

// ---- the parent's side ----

struct ChildRun {
    chatter_test::ProcessResult process;
    std::vector<std::string> ring;
    // A key can occur more than once, as "accepted" does in the modes scenario, and a multimap
    // keeps equal keys in the order they were inserted.
    std::multimap<std::string, std::string> notes;
    // Clock readings around the child's run; the time in a line's header is checked against this
    // span.
    std::time_t before = 0;
    std::time_t after = 0;
};

// `settings` go to the user's store, `installation` (the log key) to the machine-wide one.
ChildRun runScenario(const std::string& scenario, const chatter_test::Environment& settings,
                     const chatter_test::Environment& installation = {},
                     const std::string& workDir = std::string())
{
    // Both directories are temporary objects of this call, so the report has to be read completely
    // before it returns.
    chatter_test::TempDir store;
    chatter_test::TempDir output;
    chatter_test::writeSettingsStore(store.path(), settings);
    const std::string machine = store.file("machine");
    tqtest::writeMachineSettingsStore(machine, installation);
    ChildRun run;
    run.before = std::time(nullptr);
    // The time zone is 14 hours ahead of UTC. A header written in local time would therefore fall
    // far outside the span between the two clock readings.
    run.process = chatter_test::runProcess(
        {chatter_test::selfExecutable(), kChildSwitch, scenario, output.file("report")},
        {{"XDG_CONFIG_HOME", store.path()},
         {"TQ_MACHINE_REGISTRY", machine},
         {"TZ", "Pacific/Kiritimati"}},
        workDir);
    run.after = std::time(nullptr);
    // An EXPECT, because ASSERT cannot be used in a function that returns a value. After a failure
    // the report is still read as far as it goes.
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
    for (const std::string& line :
         chatter_test::splitLines(chatter_test::readFile(output.file("report")))) {
        if (line.rfind("ring ", 0) == 0) {
            run.ring.push_back(chatter_test::fromHex(line.substr(5)));
        } else if (line.rfind("note ", 0) == 0) {
            // In "note error unhandled mode: 3" the first blank after position 5 is at 10, so the
            // key is the 5 characters "error" and the value is all that follows.
            const std::size_t blank = line.find(' ', 5);
            run.notes.emplace(line.substr(5, blank - 5),
                              blank == std::string::npos ? "" : line.substr(blank + 1));
        }
    }
    return run;
}

std::string textAfterHeader(const std::string& line, const std::string& level, const ChildRun& run)
{
    return chatter_test::textAfterHeader(line, level, run.before, run.after);
}

// Returns the values in the order the child reported them, so tests can compare whole sequences.
std::vector<std::string> notes(const ChildRun& run, const std::string& key)
{
    std::vector<std::string> values;
    const auto range = run.notes.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
        values.push_back(it->second);
    return values;
}

}  // namespace

TEST(ChatterProcess, ConsoleLinesCarryTheUtcHeaderAndTheRingHoldsThemInPlainText)
{
    const ChildRun run = runScenario("lines", {{"system_log_enable", "1"}});
    // In the order the child logged them. The bare logDebug() and the empty formatted warning have
    // no place here, so an entry for either would break the count below.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Warning", "Port 20497 busy"},
        {"Information", ""},
        {"Critical", "Failed to set signal handler"},
        {"Fatal", "fatal 1.5"},
        {"D", "null (null) after"},
        {"D", "Required message not handled: 47"},
        {"Information", "a-b"},
        {"D", "unencrypted"},
    };
    // One ring entry per line; the clog line is the last.
    ASSERT_EQ(run.ring.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(textAfterHeader(run.ring[i], expected[i].first, run), expected[i].second);
    EXPECT_EQ(textAfterHeader(run.ring.back(), "Information", run), "to clog");

    // The console gets the same lines in one piece each. A line has no line break of its own,
    // so only the one that streamed std::endl is followed by one.
    std::string console;
    // The expected console text is built from the ring entries themselves, which ties both outputs
    // to the same headers and times.
    for (std::size_t i = 0; i < expected.size(); ++i)
        console += run.ring[i] + (expected[i].second == "Failed to set signal handler" ? "\n" : "");
    EXPECT_EQ(run.process.out, console);
    // The clog line goes to standard error and not to standard output, again without a line break.
    EXPECT_EQ(run.process.err, run.ring.back());
}

TEST(ChatterProcess, RingSideIsEncryptedByDefaultAndOpensslDecryptsIt)
{
    const ChildRun run = runScenario("encrypted", {{"system_log_enable", "0"}},
                                     {{"log_encryption_key", kTestLogKey}});
    EXPECT_EQ(run.process.out, "");
    // Two entries for the warning, four for the long text in its two chunks, and one for the line
    // that is never encrypted.
    ASSERT_EQ(run.ring.size(), 7u);
    EXPECT_EQ(run.ring[1], "");
    EXPECT_EQ(run.ring[3], "");
    EXPECT_EQ(run.ring[5], "");

    const std::string warning = chatter_test::opensslDecrypt(run.ring[0], kTestLogKey);
    EXPECT_EQ(textAfterHeader(warning, "Warning", run), "Port 20497 busy");

    // 5000 bytes of text pass the 4096-byte stream buffer as two chunks: two encrypted lines.
    const std::string head = chatter_test::opensslDecrypt(run.ring[2], kTestLogKey);
    const std::string rest = chatter_test::opensslDecrypt(run.ring[4], kTestLogKey);
    EXPECT_EQ(head.size(), 4096u);
    // The header stands in the first chunk alone, so the two decrypted pieces are joined before it
    // is checked and removed.
    EXPECT_EQ(textAfterHeader(head + rest, "Information", run), std::string(5000, 'x'));

    EXPECT_EQ(textAfterHeader(run.ring[6], "D", run), "never encrypted");
}

TEST(ChatterProcess, LinesFromEightThreadsAreEncryptedWholeAndOpensslDecryptsEachInItsThreadsOrder)
{
    const ChildRun run =
        runScenario("threads", {{"system_log_enable", "0"}}, {{"log_encryption_key", kTestLogKey}});
    // 2 * 8 * 15 = 240 entries: the even positions hold encrypted lines and the odd ones the empty
    // entries after them. An entry pushed between such a pair by another thread would break this
    // pattern.
    ASSERT_EQ(run.ring.size(), static_cast<std::size_t>(2 * kChildThreads * kChildLinesPerThread));
    std::vector<int> next(kChildThreads, 0);
    for (std::size_t entry = 0; entry < run.ring.size(); entry += 2) {
        EXPECT_EQ(run.ring[entry + 1], "");
        const std::string text =
            textAfterHeader(chatter_test::opensslDecrypt(run.ring[entry], kTestLogKey), "D", run);
        int thread = -1;
        int line = -1;
        char payload[64] = {};
        // The longest payload has 10 + 14 = 24 characters, and the width of 63 leaves room for the
        // closing NUL in the array.
        ASSERT_EQ(std::sscanf(text.c_str(), "thread %d line %d %63s", &thread, &line, payload), 3)
            << text;
        ASSERT_TRUE(thread >= 0 && thread < kChildThreads) << text;
        // Lines of different threads may mix, but within one thread the numbers must go up by one
        // from zero.
        EXPECT_EQ(line, next[static_cast<std::size_t>(thread)]) << text;
        EXPECT_EQ(std::string(payload), std::string(static_cast<std::size_t>(10 + line),
                                                    static_cast<char>('a' + thread)));
        next[static_cast<std::size_t>(thread)] = line + 1;
    }
    EXPECT_EQ(next, std::vector<int>(kChildThreads, kChildLinesPerThread));
}

class ModeSwitchTest : public ::testing::TestWithParam<bool> {};

TEST_P(ModeSwitchTest, ModesChangeOnlyTheRingSideOfLaterLines)
{
    const bool systemLog = GetParam();
    const ChildRun run = runScenario("modes", {{"system_log_enable", systemLog ? "1" : "0"}},
                                     {{"log_encryption_key", kTestLogKey}});
    EXPECT_EQ(notes(run, "error"),
              (std::vector<std::string>{"unhandled mode: 3", "unhandled mode: -1"}));
    // The refused 3 and -1 are absent here, and the order shows that modes 1 and 0 were still
    // accepted after them.
    EXPECT_EQ(notes(run, "accepted"), (std::vector<std::string>{"2", "1", "0"}));
    EXPECT_EQ(notes(run, "mode"), std::vector<std::string>{"2"});

    // Text of each line and whether its ring entry is encrypted.
    const std::vector<std::pair<std::string, bool>> expected = {
        {"m0", !systemLog}, {"m2", false}, {"after3", false},   {"m1", true},
        {"c1", true},       {"u1", false}, {"m0b", !systemLog},
    };
    // Moves by two for an encrypted line and by one for a plain one. The seven lines therefore
    // fill 11 entries with the system log off and 9 with it on.
    std::size_t entry = 0;
    for (const auto& [text, encrypted] : expected) {
        ASSERT_LT(entry, run.ring.size()) << text;
        if (encrypted) {
            // The header holds a time that varies, so just the end is compared; including "]: "
            // makes sure nothing else stands between header and text.
            EXPECT_THAT(chatter_test::opensslDecrypt(run.ring[entry], kTestLogKey),
                        EndsWith("]: " + text));
            ASSERT_LT(entry + 1, run.ring.size());
            EXPECT_EQ(run.ring[entry + 1], "");
            entry += 2;
        } else {
            EXPECT_THAT(run.ring[entry], EndsWith("]: " + text));
            entry += 1;
        }
    }
    // Catches entries left over after the last expected line.
    EXPECT_EQ(entry, run.ring.size());

    // The console always shows plain text, and only while the system log is on.
    if (!systemLog) {
        EXPECT_EQ(run.process.out, "");
        return;
    }
    std::string texts;
    for (std::size_t start = 0; start < run.process.out.size();) {
        // Every line starts with a level-D header; the next header ends its text.
        const std::size_t next = run.process.out.find(" [D][", start + 1);
        const std::string line = run.process.out.substr(
            start, next == std::string::npos ? std::string::npos : next - start);
        texts += "|" + textAfterHeader(line, "D", run);
        start = next == std::string::npos ? run.process.out.size() : next;
    }
    // "c1" is absent because it was written to clog, which is not standard output.
    EXPECT_EQ(texts, "|m0|m2|after3|m1|u1|m0b");
}

INSTANTIATE_TEST_SUITE_P(ChatterProcessSystemLog, ModeSwitchTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The returned text becomes part of the test's name, where GoogleTest
                             // accepts letters, digits and underscores.
                             return info.param ? "On" : "Off";
                         });

class MissingKeyTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MissingKeyTest, LineThatCannotBeEncryptedIsReplacedByTheMarkerAndLoggingGoesOn)
{
    chatter_test::Environment installation;
    // An empty parameter writes no key into the store at all, which is a different case from a
    // stored key of the wrong length.
    if (*GetParam())
        installation.emplace_back("log_encryption_key", GetParam());
    const ChildRun run = runScenario("secret", {{"system_log_enable", "0"}}, installation);
    // Each line that cannot be encrypted leaves the marker and an empty entry, which makes four;
    // the plain third line is the fifth.
    ASSERT_EQ(run.ring.size(), 5u);
    EXPECT_EQ(run.ring[0], kMarker);
    EXPECT_EQ(run.ring[1], "");
    EXPECT_EQ(run.ring[2], kMarker);
    EXPECT_EQ(run.ring[3], "");
    EXPECT_THAT(run.ring[4], EndsWith("]: plain three"));
    // Goes through the whole ring, so the text must not turn up in clear anywhere, not even beside
    // a marker.
    for (const std::string& line : run.ring)
        EXPECT_THAT(line, Not(HasSubstr("secret")));
}

INSTANTIATE_TEST_SUITE_P(ChatterProcessKeys, MissingKeyTest,
                         ::testing::Values("", "fifteen-chars!!", "seventeen-chars!!"));

TEST(ChatterProcess, CacheSizeThatTheRingCannotUseIsRaisedDuringStaticInitialisation)
{
    // Zero and negative values give 500, 1 is raised to 2, and 20000 is cut down to 10000.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0", "500"}, {"-3", "500"}, {"1", "2"}, {"20000", "10000"}};
    for (const auto& [stored, capacity] : cases) {
        // Each value needs a child of its own, since the setting is read while the library is
        // built.
        const ChildRun run = runScenario("capacity", {{"system_log_cache_max", stored}});
        EXPECT_EQ(notes(run, "capacity"), std::vector<std::string>{capacity}) << stored;
    }
}

TEST(ChatterProcess, LinesBeforeAndAfterTheLibraryAreDropped)
{
    // The system log is on, so a line that was not dropped would be seen on the console.
    const ChildRun run = runScenario("early", {{"system_log_enable", "1"}});
    EXPECT_EQ(notes(run, "initialized"), std::vector<std::string>{"0"});
    EXPECT_EQ(notes(run, "disabled"), std::vector<std::string>{"1"});
    // Null slots, a count of 0, and -1 both for the oldest entry and for the first index.
    EXPECT_EQ(notes(run, "snapshot"), std::vector<std::string>{"1 0 -1 -1"});
    EXPECT_THAT(run.process.out, HasSubstr("main line"));
    EXPECT_THAT(run.process.out, Not(HasSubstr("early line")));
    EXPECT_THAT(run.process.out, Not(HasSubstr("late")));
    // Just the line logged in main: the early one was not kept back and added once the ring
    // existed.
    EXPECT_EQ(run.ring.size(), 1u);
}

TEST(ChatterProcess, DumpWithoutALocationWritesToAnAutogeneratedFile)
{
    chatter_test::TempDir work;
    // The child runs inside the temporary directory, because the generated file name is relative
    // and is looked up there afterwards.
    const ChildRun run = runScenario("dump", {}, {}, work.path());
    std::vector<std::string> groups;
    // The pattern must cover all of standard error, including the line break at its end, and its
    // one group captures the generated file name.
    ASSERT_TRUE(chatter_test::matchesWhole(
        run.process.err,
        R"re(Warning: init_dump_location\(\) was not called before dump_to_file\(\)\. Autogenerated name: "(autogenerated-[0-9]{8}-[0-9]{6}-[0-9]+\.dump)"
)re",
        &groups))
        << run.process.err;
    ASSERT_EQ(run.ring.size(), 1u);
    // The dump holds the entry followed by a line feed, and the ring still has it after the dump.
    EXPECT_EQ(chatter_test::readFile(work.file(groups[0])), run.ring[0] + "\n");
}

int main(int argc, char** argv)
{
    // Decided before GoogleTest sees the arguments, so a child runs its scenario and none of the
    // tests; otherwise children would start further children.
    if (argc == 4 && std::string(argv[1]) == kChildSwitch)
        return runChild(argv[2], argv[3]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
