#include "common/chatter_lib/CircularBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kWriters = 8;
constexpr int kLinesPerWriter = 1000;

// "w<writer> s<sequence> " and a payload whose length and letter follow from both,
// so that a torn or mixed line is recognised.
std::string makeLine(int writer, int sequence)
{
    // Writer 2 with sequence 53 gives "w2 s53 " and 13 times 'c': 10 + 53 % 50 is 13, and 'a' + 2
    // is 'c'.
    return "w" + std::to_string(writer) + " s" + std::to_string(sequence) + " " +
           std::string(static_cast<std::size_t>(10 + sequence % 50),
                       static_cast<char>('a' + writer));
}

// Reads the two numbers, then builds the line again from them and compares the whole text, so a
// cut payload or one mixed with another writer's letters is refused.
bool parseLine(const char* text, int& writer, int& sequence)
{
    int consumed = 0;
    // The %n is not counted in sscanf's result, so 2 means both numbers were read. The range check
    // on the writer also lets callers use it as an array index.
    if (std::sscanf(text, "w%d s%d %n", &writer, &sequence, &consumed) != 2 || writer < 0 ||
        writer >= kWriters)
        return false;
    return makeLine(writer, sequence) == text;
}

// Follows the ring's own order from the oldest line: next_index(-1) gives the start and -1 marks
// the end. Call it only while the snapshot is held, because it reads the slots directly.
std::vector<std::string> walk(CircularBuffer& ring, const cbd* slots)
{
    std::vector<std::string> lines;
    for (int i = ring.next_index(-1); i != -1; i = ring.next_index(i))
        lines.emplace_back(slots[i].get());
    return lines;
}

}  // namespace

TEST(ChatterRingConcurrency, SnapshotsWhileEightThreadsPushSeeStableWholeLinesAndNoneIsLost)
{
    CircularBuffer ring(kWriters * kLinesPerWriter + 1);
    std::atomic<bool> writersDone{false};
    std::atomic<int> badLines{0};
    std::atomic<int> changedDuringSnapshot{0};
    std::atomic<int> snapshots{0};

    std::thread reader([&] {
        while (!writersDone.load()) {
            const cbd* slots = nullptr;
            int count = 0;
            int oldest = 0;
            ring.lock_snapshot(slots, count, oldest);
            if (slots) {
                const std::vector<std::string> first = walk(ring, slots);
                std::array<int, kWriters> lastSequence;
                lastSequence.fill(-1);
                for (const std::string& line : first) {
                    int writer = 0;
                    int sequence = 0;
                    if (!parseLine(line.c_str(), writer, sequence) ||
                        sequence <= lastSequence[writer])
                        ++badLines;
                    else
                        lastSequence[writer] = sequence;
                }
                if (static_cast<int>(first.size()) != count)
                    ++badLines;
                // No writer may touch the slots while the snapshot is held.
                std::this_thread::sleep_for(200us);
                if (walk(ring, slots) != first)
                    ++changedDuringSnapshot;
                ring.unlock_snapshot();
                ++snapshots;
            }
            std::this_thread::sleep_for(1ms);
        }
    });

    // Halfway through, each writer waits for the reader's first snapshot, so that one is
    // taken while pushes go on however the threads are scheduled.
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&ring, &snapshots, w] {
            for (int s = 0; s < kLinesPerWriter; ++s) {
                if (s == kLinesPerWriter / 2) {
                    const auto limit = std::chrono::steady_clock::now() + 10s;
                    while (snapshots.load() == 0 && std::chrono::steady_clock::now() < limit)
                        std::this_thread::yield();
                }
                ring.push_back(makeLine(w, s));
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    writersDone = true;
    reader.join();

    EXPECT_EQ(badLines.load(), 0);
    EXPECT_EQ(changedDuringSnapshot.load(), 0);
    EXPECT_GT(snapshots.load(), 0);
    ASSERT_EQ(ring.size(), static_cast<std::size_t>(kWriters * kLinesPerWriter));
    std::set<std::string> seen;
    for (const std::string& line : ring.lines()) {
        if (!line.empty())
            seen.insert(line);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kLinesPerWriter));
}

TEST(ChatterRingConcurrency, PushWaitsWhileTheSnapshotIsHeldAndCompletesAfterItsRelease)
{
    CircularBuffer ring(8);
    ring.push_back("before");
    const cbd* slots = nullptr;
    int count = 0;
    int oldest = 0;
    ring.lock_snapshot(slots, count, oldest);
    ASSERT_EQ(count, 1);

    std::atomic<bool> pushed{false};
    std::thread writer([&] {
        ring.push_back("during");
        pushed = true;
    });
    // Gives the writer thread time to reach push_back and wait there.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(pushed.load());
    EXPECT_EQ(walk(ring, slots), std::vector<std::string>{"before"});
    ring.unlock_snapshot();
    // The join has to follow the release: the writer cannot finish while the snapshot is held.
    writer.join();
    EXPECT_TRUE(pushed.load());
    EXPECT_EQ(ring.back(), "during");
    EXPECT_EQ(ring.size(), 2u);
}

TEST(ChatterRingConcurrency, SnapshotAndWritersNeverProceedTogether)
{
    // Many snapshots against steady writers: a snapshot taken while a writer is about to set
    // its mark must wait for it, else the line count and the slots change under the reader.
    // (ThreadSanitizer also reports any overlap of a slot write with the snapshot's reads.)
    CircularBuffer ring(64);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&ring, &stop, w] {
            // Runs without a limit, so the 64 slots are overwritten again and again while
            // snapshots are taken.
            for (int s = 0; !stop.load(); ++s)
                ring.push_back(makeLine(w, s));
        });
    }
    int bad = 0;
    // Only snapshots that held lines advance the count; an attempt on an empty ring is repeated.
    for (int taken = 0; taken < 1000;) {
        const cbd* slots = nullptr;
        int count = 0;
        int oldest = 0;
        ring.lock_snapshot(slots, count, oldest);
        if (!slots) {
            std::this_thread::yield();  // the writers have not started yet
            continue;
        }
        ++taken;
        const std::vector<std::string> first = walk(ring, slots);
        // Two walks under one lock must agree with each other and with the count reported when the
        // lock was taken.
        if (walk(ring, slots) != first || static_cast<int>(first.size()) != count)
            ++bad;
        ring.unlock_snapshot();
        // Writers that waited for this snapshot run again before the next one.
        std::this_thread::sleep_for(100us);
    }
    stop = true;
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(bad, 0);
}
