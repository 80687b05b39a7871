#include "ChatterTestSupport.h"

#include "common/chatter_lib/ChatterBuffer.h"
#include "common/chatter_lib/ChatterLibInitializer.h"
#include "common/chatter_lib/CircularBuffer.h"
#include "common/chatter_lib/EncryptedBuffer.h"
#include "common/chatter_lib/LogCipher.h"
#include "common/chatter_lib/LogLine.h"
#include "common/chatter_lib/SetLogEncryptMode.h"
#include "support/LogRing.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

using ChatterLib::ChatterLibInitializer;
using namespace std::chrono_literals;

namespace {

constexpr int kThreads = 8;
constexpr int kLinesPerThread = 50;  // 400 lines: the default ring keeps 499
// An encrypted line takes two entries: at most 2 * 8 * 25 = 400.
constexpr int kLinesPerThreadWhileSwitching = 25;
// A third of them take two entries: 8 * (45 + 15) = 480.
constexpr int kLinesPerThreadMixed = 45;
const char* const kMarker = "!! encryption error !!";

std::string payload(int thread, int line)
{
    return std::string(static_cast<std::size_t>(20 + line), static_cast<char>('a' + thread));
}

// A whole line of one thread: header, then "thread", its number, "line", the line's number
// and a payload that follows from both. Anything interleaved or cut fails to match.
bool isWholeLine(const std::string& entry)
{
    std::vector<std::string> groups;
    if (!chatter_test::matchesWhole(
            entry,
            R"( \[D\]\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\]: thread ([0-9]) line ([0-9]+) ([a-h]+))",
            &groups))
        return false;
    const int thread = std::stoi(groups[0]);
    const int line = std::stoi(groups[1]);
    return thread < kThreads && groups[2] == payload(thread, line);
}

// The library of this process was built without settings: system log off, no log key, so an
// encrypted line becomes the marker. The ring side is made plain for the duration of a test.
class ChatterLoggingConcurrency : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ChatterLibInitializer::isInitialized()); }
    // Plain and empty for the test; the mode comes back afterwards.
    tqtest::LogRing m_plainRing;
    static CircularBuffer& ring() { return *ChatterLibInitializer::global()->GetCircularBuffer(); }

    static std::vector<std::thread> startLoggers(int linesPerThread)
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, linesPerThread] {
                for (int i = 0; i < linesPerThread; ++i)
                    logDebug() << "thread" << t << "line" << i << payload(t, i);
            });
        }
        return threads;
    }
};

}  // namespace

TEST_F(ChatterLoggingConcurrency, LinesFromEightThreadsArriveWholeWhileTheCrashSnapshotReads)
{
    std::atomic<bool> done{false};
    std::atomic<int> badEntries{0};
    std::thread reader([&] {
        while (!done.load()) {
            const cbd* slots = nullptr;
            int count = 0;
            int oldest = 0;
            chatter_lock_buffer(slots, count, oldest);
            if (slots) {
                int walked = 0;
                for (int i = chatter_next_index(-1); i != -1; i = chatter_next_index(i), ++walked) {
                    if (!isWholeLine(slots[i].get()))
                        ++badEntries;
                }
                if (walked != count)
                    ++badEntries;
                chatter_unlock_buffer();
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    std::vector<std::thread> loggers = startLoggers(kLinesPerThread);
    for (std::thread& logger : loggers)
        logger.join();
    done = true;
    reader.join();

    EXPECT_EQ(badEntries.load(), 0);
    std::vector<std::string> lines = ring().lines();
    lines.resize(ring().size());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesPerThread));
    std::set<std::string> distinct;
    for (const std::string& line : lines) {
        EXPECT_TRUE(isWholeLine(line)) << line;
        distinct.insert(line.substr(line.find("]: ")));
    }
    EXPECT_EQ(distinct.size(), lines.size());
}

TEST_F(ChatterLoggingConcurrency, EachLineIsInTheRingWhenItsStatementEndsAndEachThreadKeepsItsOrder)
{
    std::atomic<int> missing{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &missing] {
            for (int i = 0; i < kLinesPerThread; ++i) {
                logDebug() << "thread" << t << "line" << i << payload(t, i);
                // Another thread may be the one that wrote it, but it is written by now.
                const std::string own =
                    "]: thread " + std::to_string(t) + " line " + std::to_string(i) + " ";
                bool found = false;
                for (const std::string& line : ring().lines())
                    found = found || line.find(own) != std::string::npos;
                missing += found ? 0 : 1;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(missing.load(), 0);

    std::vector<std::string> lines = ring().lines();
    lines.resize(ring().size());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesPerThread));
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : lines) {
        ASSERT_TRUE(isWholeLine(line)) << line;
        const std::size_t at = line.find("]: thread ") + 10;
        const int thread = line[at] - '0';
        const int number = std::stoi(line.substr(line.find(" line ", at) + 6));
        EXPECT_EQ(number, next[static_cast<std::size_t>(thread)]) << line;
        next[static_cast<std::size_t>(thread)] = number + 1;
    }
}

// A line with a line feed inside goes through its stream (two entries), the others are
// handed to the ring ready-made, several at once: mixed from eight threads, every line is
// there once and whole, every thread's entries come in the order of its lines, and a line's
// second part right after its first.
TEST_F(ChatterLoggingConcurrency, LinesThroughTheStreamAndReadyMadeOnesKeepEachThreadsOrder)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLinesPerThreadMixed; ++i) {
                if (i % 3 == 0)
                    logDebug() << "thread" << t << "line" << i << payload(t, i) + "\n"
                               << "continued" << t << i;
                else
                    logDebug() << "thread" << t << "line" << i << payload(t, i);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::vector<std::string> entries = ring().lines();
    entries.resize(ring().size());
    std::vector<int> next(kThreads, 0);
    int continuationOf = -1;
    int continuationLine = -1;
    for (const std::string& entry : entries) {
        if (continuationOf >= 0) {
            EXPECT_EQ(entry, " continued " + std::to_string(continuationOf) + " " +
                                 std::to_string(continuationLine));
            continuationOf = -1;
            continue;
        }
        ASSERT_TRUE(isWholeLine(entry)) << entry;
        const std::size_t at = entry.find("]: thread ") + 10;
        const int thread = entry[at] - '0';
        const int number = std::stoi(entry.substr(entry.find(" line ", at) + 6));
        EXPECT_EQ(number, next[static_cast<std::size_t>(thread)]) << entry;
        next[static_cast<std::size_t>(thread)] = number + 1;
        if (number % 3 == 0) {
            continuationOf = thread;
            continuationLine = number;
        }
    }
    EXPECT_EQ(continuationOf, -1);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[static_cast<std::size_t>(t)], kLinesPerThreadMixed) << "thread " << t;
}

TEST_F(ChatterLoggingConcurrency, ModeSwitchesNeverSplitALine)
{
    std::atomic<bool> done{false};
    std::thread switcher([&] {
        for (int i = 0; !done.load(); ++i)
            setLogEncryptMode(i % 2 == 0 ? ChatterLib::EncryptAll : ChatterLib::EncryptNone);
    });
    std::vector<std::thread> loggers = startLoggers(kLinesPerThreadWhileSwitching);
    for (std::thread& logger : loggers)
        logger.join();
    done = true;
    switcher.join();

    // Each line is either one plain entry or, encrypted (which fails without a key), the
    // marker and the empty entry of its line break.
    std::vector<std::string> lines = ring().lines();
    lines.resize(ring().size());
    int plain = 0;
    int markers = 0;
    int empty = 0;
    for (const std::string& line : lines) {
        if (line == kMarker)
            ++markers;
        else if (line.empty())
            ++empty;
        else if (isWholeLine(line))
            ++plain;
        else
            ADD_FAILURE() << "torn entry: " << line;
    }
    EXPECT_EQ(markers, empty);
    EXPECT_EQ(plain + markers, kThreads * kLinesPerThreadWhileSwitching);
}

// The cipher is fetched by the first use, whichever thread that is. Threads released at one
// moment into a fresh buffer race for that first use: each gets the one cipher, and every
// line they encrypt decrypts with openssl to what was written.
TEST(LogCipherConcurrency, ThreadsFirstUsingOneCipherTogetherShareItAndTheirLinesDecrypt)
{
    constexpr int kRacers = 16;
    const ChatterLib::LogCipher cipher;
    ChatterLib::EncryptedBuffer buffer(nullptr, true, chatter_test::kTestLogKey);
    std::atomic<bool> go{false};
    std::atomic<int> ready{0};
    std::vector<const EVP_CIPHER*> seen(kRacers, nullptr);
    std::vector<std::string> lines(kRacers);
    std::vector<std::thread> racers;
    for (int t = 0; t < kRacers; ++t) {
        racers.emplace_back([&, t] {
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            seen[static_cast<std::size_t>(t)] = cipher.get();
            const std::string text = "racer " + std::to_string(t) + " " + payload(t % kThreads, t);
            lines[static_cast<std::size_t>(t)] = buffer.encryptChunk(text.data(), text.size());
        });
    }
    while (ready.load() != kRacers)
        std::this_thread::yield();
    go = true;
    for (std::thread& racer : racers)
        racer.join();

    ASSERT_NE(seen[0], nullptr);
    for (int t = 0; t < kRacers; ++t) {
        EXPECT_EQ(seen[static_cast<std::size_t>(t)], seen[0]) << "racer " << t;
        const std::string& line = lines[static_cast<std::size_t>(t)];
        ASSERT_NE(line, kMarker) << "racer " << t;
        EXPECT_EQ(chatter_test::opensslDecrypt(line, chatter_test::kTestLogKey),
                  "racer " + std::to_string(t) + " " + payload(t % kThreads, t));
    }
}
