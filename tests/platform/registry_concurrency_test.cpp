// The registry stand-in under concurrent use: readers never see half a value, and
// writers of different values, in threads or in processes, lose none.
#include "platform/RegistryPayload.h"
#include "platform/registry/Registry.h"
#include "support/ChildProcess.h"
#include "support/SettingsSandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace Registry;

namespace {

// The key under test for calls made inside this process. It must name the same key as
// kKeyArgument: the helper widens that narrow copy and opens it under the current user, so a
// difference between the two would send the child processes to another key.
constexpr char16_t kKey[] = u"Software\\Brindle\\Zovodev";
constexpr char kKeyArgument[] = "Software\\Brindle\\Zovodev";

// SetUp creates the key before a test body runs, because the helper processes and the threads with
// a handle of their own call openKey, which fails on a missing key instead of making it. The
// fixture's handle has full access, so it can also check the results afterwards.
class RegistryConcurrencyTest : public ::testing::Test {
protected:
    // Declared before key, so it is built first and destroyed last: the handle goes away while the
    // sandbox still exists.
    tqtest::SettingsSandbox sandbox{tqtest::SettingsSandbox::Options{true}};
    Key key;

    void SetUp() override
    {
        ASSERT_EQ(createKey(Hive::CurrentUser, kKey, KEY_ALL_ACCESS, key), ERROR_SUCCESS);
    }

    std::string helper() const { return TQ_REGISTRY_HELPER; }

    // Reads the values back one by one through the fixture's handle. A lost write shows up as a
    // failed query, and data that landed under a wrong name as a text that does not match. For the
    // prefix "first" and a count of 150 it expects first0 to first149, where first7 holds
    // "first7=value".
    void expectAllWritten(const std::string& prefix, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i) {
            const std::string ascii = prefix + std::to_string(i);
            const std::u16string name(ascii.begin(), ascii.end());
            unsigned char buffer[256];
            // Set anew for each value, since queryValue replaces it with the length of the data it
            // found. The longest text here, "second149=value", takes 30 of the 256 bytes.
            std::uint32_t size = sizeof buffer;
            ValueType type = REG_NONE;
            ASSERT_EQ(queryValue(key, name, &type, buffer, &size), ERROR_SUCCESS) << ascii;
            EXPECT_EQ(tqtest::dataText(buffer, size), name + u"=value");
        }
    }
};

TEST_F(RegistryConcurrencyTest, AReaderProcessNeverSeesATornValue)
{
    // Given to both children: the writer ends after sequence 300, and the reader stops once it has
    // read 300. Were the reader's number higher, it would wait in vain until its limit of 60000
    // milliseconds and exit with a failure.
    constexpr unsigned kWrites = 300;
    // The reader may run before the first write, since it treats a missing value as "not yet". It
    // may also come late: the last write stays in place, so it still finds sequence 300.
    tqtest::ChildProcess reader(
        {helper(), "read-loop", kKeyArgument, "Blob", std::to_string(kWrites), "60000"});
    tqtest::ChildProcess writer(
        {helper(), "write-loop", kKeyArgument, "Blob", std::to_string(kWrites)});
    ASSERT_TRUE(reader.started());
    ASSERT_TRUE(writer.started());
    const tqtest::ProcessResult written = writer.finish();
    const tqtest::ProcessResult read = reader.finish();
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(read.exitCode, 0) << read.out << read.err;
    EXPECT_NE(read.out.find("torn=0 "), std::string::npos) << read.out;
}

// The same check with three threads of one process, which poll as fast as they can while the
// test's own thread rewrites the value 200 times.
TEST_F(RegistryConcurrencyTest, ReaderThreadsNeverSeeATornValue)
{
    constexpr unsigned kWrites = 200;
    std::atomic<bool> done{false};
    std::atomic<unsigned> torn{0};
    std::atomic<unsigned> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            // A handle per thread, with the query right alone. An open that fails counts as torn,
            // so a reader that could not take part fails the test instead of passing unnoticed.
            Key own;
            if (openKey(Hive::CurrentUser, kKey, KEY_QUERY_VALUE, own) != ERROR_SUCCESS) {
                ++torn;
                return;
            }
            std::vector<unsigned char> buffer(tqtest::kPayloadMaxBytes);
            while (!done.load()) {
                std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
                // Asks for "blob" while the writer uses "Blob"; both spellings reach one value, as
                // value names ignore case.
                const Status status = queryValue(own, u"blob", nullptr, buffer.data(), &size);
                // Before the first write there is nothing to judge, so this pass counts neither as
                // a read nor as torn.
                if (status == ERROR_FILE_NOT_FOUND)
                    continue;
                unsigned seq = 0;
                if (status != ERROR_SUCCESS || !tqtest::checkPayload(buffer.data(), size, seq))
                    ++torn;
                ++reads;
            }
        });
    }
    for (unsigned seq = 1; seq <= kWrites; ++seq) {
        const std::vector<unsigned char> data = tqtest::payload(seq);
        ASSERT_EQ(setValue(key, u"Blob", REG_BINARY, data.data(),
                           static_cast<std::uint32_t>(data.size())),
                  ERROR_SUCCESS);
    }
    // Set after the last write, which lets the readers leave their loops. The joins must follow
    // it, or they would wait for threads that never stop, and the counters are final only after
    // the joins.
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(torn.load(), 0u);
    EXPECT_GT(reads.load(), 0u);
}

// The prefixes keep the names of the two processes apart, so 300 values must exist at the end.
// Both exit codes are asserted first, so that a writer's own error is reported before any value is
// missed.
TEST_F(RegistryConcurrencyTest, TwoProcessesWritingDifferentValuesLoseNone)
{
    constexpr unsigned kEach = 150;
    tqtest::ChildProcess first(
        {helper(), "write-many", kKeyArgument, "first", std::to_string(kEach)});
    tqtest::ChildProcess second(
        {helper(), "write-many", kKeyArgument, "second", std::to_string(kEach)});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(second.started());
    const tqtest::ProcessResult a = first.finish();
    const tqtest::ProcessResult b = second.finish();
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    expectAllWritten("first", kEach);
    expectAllWritten("second", kEach);
}

// Four threads write 100 values each into one key, every thread through its own handle. Failures
// are counted in an atomic and checked after the joins, and then the 400 values are read back.
TEST_F(RegistryConcurrencyTest, ThreadsWritingDifferentValuesLoseNone)
{
    constexpr unsigned kEach = 100;
    const char* const prefixes[] = {"alpha", "beta", "gamma", "delta"};
    std::atomic<unsigned> failures{0};
    std::vector<std::thread> writers;
    for (const char* prefix : prefixes) {
        writers.emplace_back([&failures, prefix] {
            Key own;
            if (openKey(Hive::CurrentUser, kKey, KEY_SET_VALUE, own) != ERROR_SUCCESS) {
                ++failures;
                return;
            }
            for (unsigned i = 0; i < kEach; ++i) {
                const std::string ascii = prefix + std::to_string(i);
                const std::u16string name(ascii.begin(), ascii.end());
                const std::vector<unsigned char> data = tqtest::textData(name + u"=value");
                if (setValue(own, name, REG_SZ, data.data(),
                             static_cast<std::uint32_t>(data.size())) != ERROR_SUCCESS)
                    ++failures;
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(failures.load(), 0u);
    for (const char* prefix : prefixes)
        expectAllWritten(prefix, kEach);
}

TEST_F(RegistryConcurrencyTest, ThreadsRewritingOneValueLeaveOneWholeWrite)
{
    std::vector<std::thread> writers;
    for (unsigned t = 1; t <= 4; ++t) {
        writers.emplace_back([t] {
            Key own;
            if (openKey(Hive::CurrentUser, kKey, KEY_SET_VALUE, own) != ERROR_SUCCESS)
                return;
            for (unsigned round = 0; round < 50; ++round) {
                // Gives each write its own sequence: thread 1 writes 1, 5, up to 197, and thread 4
                // writes 4, 8, up to 200. A thread writes in order, so the write that lands last
                // overall is some thread's final one, with round 49 and a sequence from 197 to
                // 200.
                const std::vector<unsigned char> data = tqtest::payload(t + 4 * round);
                setValue(own, u"shared", REG_BINARY, data.data(),
                         static_cast<std::uint32_t>(data.size()));
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    std::vector<unsigned char> buffer(tqtest::kPayloadMaxBytes);
    std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
    ASSERT_EQ(queryValue(key, u"shared", nullptr, buffer.data(), &size), ERROR_SUCCESS);
    unsigned seq = 0;
    EXPECT_TRUE(tqtest::checkPayload(buffer.data(), size, seq));
    EXPECT_GE(seq, 197u);  // one of the four last writes
}

// Threads that list the values of one open key do not share a position in its folder:
// each sees every value, however their listings interleave.
TEST_F(RegistryConcurrencyTest, ThreadsEnumeratingOneKeyEachSeeEveryValue)
{
    constexpr std::uint32_t kValues = 40;
    for (std::uint32_t i = 0; i < kValues; ++i) {
        const std::string ascii = "value" + std::to_string(i);
        const std::u16string name(ascii.begin(), ascii.end());
        ASSERT_EQ(setValue(key, name, REG_DWORD, &i, sizeof i), ERROR_SUCCESS);
    }
    std::atomic<unsigned> incomplete{0};
    std::vector<std::thread> listers;
    for (int t = 0; t < 4; ++t) {
        // Unlike the threads of the other tests, these share the fixture's one handle, because a
        // position kept in the handle is just what would make listings disturb each other.
        listers.emplace_back([&] {
            for (int round = 0; round < 100; ++round) {
                std::uint32_t index = 0;
                while (true) {
                    char16_t name[64];
                    // Holds the capacity on the way in and the name's length on the way out, so it
                    // is reset for each call. The longest name, "value39", needs 8 units with its
                    // terminator.
                    std::uint32_t nameLength = 64;
                    if (enumValue(key, index, name, &nameLength, nullptr, nullptr, nullptr) !=
                        ERROR_SUCCESS)
                        break;
                    ++index;
                }
                // Any status but success ends the listing, so an error halfway gives a count below
                // 40 and is caught here as well.
                if (index != kValues)
                    ++incomplete;
            }
        });
    }
    for (std::thread& lister : listers)
        lister.join();
    EXPECT_EQ(incomplete.load(), 0u);
}

}  // namespace
