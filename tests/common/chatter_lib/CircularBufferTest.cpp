/*
 * Checks the ring's contract: which lines it holds, how slots are reused, how a snapshot is
 * walked, and how the capacity is chosen. A ring of capacity N has N slots but holds at most N - 1
 * lines, so a full ring has one slot with a line that already dropped out. The tests therefore
 * look at two views: size, front, back and the index walk show the held lines in age order, while
 * lines() shows the raw slots in slot order. Snapshots that return slots are released with
 * unlock_snapshot, and the walks run between the two calls.
 */
#include "ChatterTestSupport.h"

#include "common/chatter_lib/CircularBuffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

using ::testing::ElementsAre;

namespace {

// Starts at next_index(-1), the oldest held line, and stops when the index comes back as -1. The
// slot that holds a dropped line is not visited.
std::vector<std::string> walkOldestFirst(CircularBuffer& ring, const cbd* slots)
{
    std::vector<std::string> walked;
    for (int i = ring.next_index(-1); i != -1; i = ring.next_index(i))
        walked.emplace_back(slots[i].get());
    return walked;
}

// The same walk in the other direction: prev_index(-1) gives the newest line, and stepping before
// the oldest gives -1.
std::vector<std::string> walkNewestFirst(CircularBuffer& ring, const cbd* slots)
{
    std::vector<std::string> walked;
    for (int i = ring.prev_index(-1); i != -1; i = ring.prev_index(i))
        walked.emplace_back(slots[i].get());
    return walked;
}

std::vector<std::string> numbered(int from, int to)
{
    std::vector<std::string> lines;
    for (int i = from; i < to; ++i)
        lines.push_back("line " + std::to_string(i));
    return lines;
}

void pushNumbered(CircularBuffer& ring, int from, int to)
{
    for (const std::string& line : numbered(from, to))
        ring.push_back(line);
}

}  // namespace

TEST(ChatterRing, KeepsTheLastCapacityMinusOneLinesAndWalksThemBothWays)
{
    CircularBuffer ring(500);
    pushNumbered(ring, 0, 600);
    EXPECT_EQ(ring.size(), 499u);
    EXPECT_EQ(ring.front(), "line 101");
    EXPECT_EQ(ring.back(), "line 599");

    const cbd* slots = nullptr;
    int count = 0;
    int oldest = 0;
    ring.lock_snapshot(slots, count, oldest);
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(count, 499);
    EXPECT_EQ(oldest, 101);
    EXPECT_EQ(walkOldestFirst(ring, slots), numbered(101, 600));
    std::vector<std::string> newestFirst = numbered(101, 600);
    std::reverse(newestFirst.begin(), newestFirst.end());
    EXPECT_EQ(walkNewestFirst(ring, slots), newestFirst);
    ring.unlock_snapshot();
}

TEST(ChatterRing, LinesCopiesEverySlotInSlotOrderIncludingTheLineThatDroppedOut)
{
    CircularBuffer ring(3);
    ring.push_back("a");
    EXPECT_THAT(ring.lines(), ElementsAre("a", "", ""));
    ring.push_back("b");
    ring.push_back("c");
    // Holding two lines (b, c); slot 0 still has the dropped "a".
    EXPECT_EQ(ring.size(), 2u);
    EXPECT_THAT(ring.lines(), ElementsAre("a", "b", "c"));
    // Goes round to slot 0 and replaces "a". This pushes "b" out of the held lines, though its
    // text stays in slot 1.
    ring.push_back("d");
    EXPECT_THAT(ring.lines(), ElementsAre("d", "b", "c"));
    EXPECT_EQ(ring.front(), "c");
    EXPECT_EQ(ring.back(), "d");
}

// Entries handed over together behave as if pushed one by one: same slots, same lines, and
// each entry gets back what its slot held (the line that dropped out there), null entries
// skipped.
TEST(ChatterRing, EntriesHandedOverTogetherGoInOrderAndReturnWhatDroppedOut)
{
    CircularBuffer ring(3);
    // Makes an owned copy of the text, or a null entry for a null pointer.
    const auto entry = [](const char* text) {
        cbd made;
        if (text) {
            made = std::make_unique<char[]>(std::strlen(text) + 1);
            std::strcpy(made.get(), text);
        }
        return made;
    };
    const auto text = [](const cbd& held) { return std::string(held ? held.get() : "(none)"); };
    struct Round {
        std::vector<const char*> entries;
        std::vector<std::string> returned;
        std::vector<std::string> slots;
        std::size_t size;
    };
    // In the last round "e" replaces "b" in slot 1, "f" replaces "c" in slot 2, "g" replaces "d"
    // in slot 0, and "h" comes back to slot 1 and gets the "e" of the same call. In the first
    // round the null entry uses no slot, so "c" still lands in slot 2.
    const std::vector<Round> rounds = {
        {{"a", "b", nullptr, "c"}, {"(none)", "(none)", "(none)", "(none)"}, {"a", "b", "c"}, 2},
        {{"d"}, {"a"}, {"d", "b", "c"}, 2},
        {{"e", "f", "g", "h"}, {"b", "c", "d", "e"}, {"g", "h", "f"}, 2},
    };
    for (const Round& round : rounds) {
        std::vector<cbd> held;
        for (const char* item : round.entries)
            held.push_back(entry(item));
        // The addresses are taken only after held has its final size, because a growing vector
        // would move its elements and leave the pointers dangling.
        std::vector<cbd*> pointers;
        for (cbd& item : held)
            pointers.push_back(&item);
        ring.push_entries(pointers.data(), pointers.size());
        std::vector<std::string> returned;
        for (const cbd& item : held)
            returned.push_back(text(item));
        EXPECT_EQ(returned, round.returned);
        EXPECT_EQ(ring.lines(), round.slots);
        EXPECT_EQ(ring.size(), round.size);
    }
    EXPECT_EQ(ring.front(), "g");
    EXPECT_EQ(ring.back(), "h");
}

TEST(ChatterRing, SmallCapacities)
{
    // Two slots hold one line, so the second push drops the first.
    CircularBuffer two(2);
    two.push_back("first");
    two.push_back("second");
    EXPECT_EQ(two.size(), 1u);
    EXPECT_EQ(two.front(), "second");

    // Capacity 1 is accepted but can hold no line.
    CircularBuffer one(1);
    one.push_back("gone");
    EXPECT_EQ(one.size(), 0u);
    EXPECT_THROW(one.front(), std::out_of_range);
}

TEST(ChatterRing, RefusesAnExplicitCapacityBelowOne)
{
    // Zero is not among the refused values: it asks for the capacity from the settings, which is
    // tested further down.
    for (int capacity : {-1, -500}) {
        try {
            CircularBuffer ring(capacity);
            ADD_FAILURE() << "accepted " << capacity;
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "invalid max_fill_ in circular buffer allocation");
        }
    }
}

TEST(ChatterRing, StoresALineUpToItsFirstNul)
{
    CircularBuffer ring(4);
    // The length 12 is given explicitly, since a string built from the literal alone would already
    // end at the NUL and test nothing.
    ring.push_back(std::string("before\0after", 12));
    ring.push_back(std::string());
    EXPECT_THAT(ring.lines(), ElementsAre("before", "", "", ""));
    // The empty line counts as held, although lines() shows it just like the two slots never
    // written.
    EXPECT_EQ(ring.size(), 2u);
}

TEST(ChatterRing, EmptyRingGivesEmptySnapshotAndFrontBackThrow)
{
    CircularBuffer ring(5);
    // The three outputs start with values an empty ring must not report, so the checks show that
    // lock_snapshot overwrites them.
    cbd placeholder[1];
    const cbd* slots = placeholder;
    int count = 7;
    int oldest = 7;
    ring.lock_snapshot(slots, count, oldest);
    EXPECT_EQ(slots, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(oldest, -1);
    EXPECT_EQ(ring.next_index(-1), -1);
    EXPECT_EQ(ring.prev_index(-1), -1);
    // Nothing to release: a push from another thread goes straight through.
    std::thread writer([&] { ring.push_back("x"); });
    writer.join();
    EXPECT_EQ(ring.size(), 1u);

    try {
        CircularBuffer empty(3);
        empty.front();
        ADD_FAILURE() << "front of an empty ring";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "circular buffer is empty");
    }
    EXPECT_THROW(CircularBuffer(3).back(), std::out_of_range);
}

TEST(ChatterRing, IndexFunctionsRejectIndicesOutsideTheRing)
{
    CircularBuffer ring(4);
    pushNumbered(ring, 0, 2);
    // Valid indices are 0 to 3. The value -1 is missing here because it is the start of a walk,
    // and 4 is the first index past the end.
    for (int bad : {-2, 4, 100})
        EXPECT_EQ(ring.next_index(bad), -1) << bad;
    EXPECT_EQ(ring.prev_index(4), -1);
    EXPECT_EQ(ring.next_index(1), -1);  // the newest line
    EXPECT_EQ(ring.prev_index(0), -1);  // the oldest line
}

TEST(ChatterRing, SecondSnapshotFromAnotherThreadIsEmpty)
{
    CircularBuffer ring(4);
    ring.push_back("held");
    const cbd* slots = nullptr;
    int count = 0;
    int oldest = 0;
    ring.lock_snapshot(slots, count, oldest);
    ASSERT_EQ(count, 1);

    // While one thread holds the snapshot, another gets the same answer as from an empty ring and
    // does not wait. It has no snapshot, so it must not unlock.
    std::thread other([&] {
        const cbd* otherSlots = nullptr;
        int otherCount = 5;
        int otherOldest = 5;
        ring.lock_snapshot(otherSlots, otherCount, otherOldest);
        EXPECT_EQ(otherSlots, nullptr);
        EXPECT_EQ(otherCount, 0);
        EXPECT_EQ(otherOldest, -1);
    });
    other.join();
    // The holder itself may log while it reads.
    ring.push_back("pushed by the holder");
    // The walk follows the ring's present state, so the line pushed under the lock is included.
    EXPECT_EQ(walkOldestFirst(ring, slots),
              (std::vector<std::string>{"held", "pushed by the holder"}));
    ring.unlock_snapshot();
}

TEST(ChatterRing, ClearAndResizeEmptyTheRing)
{
    CircularBuffer ring(4);
    pushNumbered(ring, 0, 3);
    ring.clear();
    EXPECT_EQ(ring.size(), 0u);
    // clear() also empties the slots themselves, so no old text can be read through lines().
    EXPECT_THAT(ring.lines(), ElementsAre("", "", "", ""));

    pushNumbered(ring, 0, 2);
    ring.resize(6);
    EXPECT_EQ(ring.capacity(), 6u);
    EXPECT_EQ(ring.size(), 0u);
    pushNumbered(ring, 0, 8);
    EXPECT_EQ(ring.size(), 5u);
    EXPECT_EQ(ring.front(), "line 3");

    // A ring resized to nothing drops every line instead of writing outside its slots.
    ring.resize(0);
    ring.push_back("dropped");
    EXPECT_EQ(ring.size(), 0u);
    EXPECT_TRUE(ring.lines().empty());
    EXPECT_EQ(ring.next_index(-1), -1);
}

TEST(ChatterRing, WriteSlotsSkipsSlotsNeverWritten)
{
    CircularBuffer ring(5);
    ring.push_back("one");
    // An empty line is still a written slot and gives a blank line in the file, while the two
    // slots after "three" give nothing.
    ring.push_back("");
    ring.push_back("three");
    chatter_test::TempDir dir;
    const std::string path = dir.file("slots.txt");
    {
        // The inner block closes the file before it is read back, so buffered output has reached
        // the disk.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                             &std::fclose);
        ASSERT_TRUE(file);
        ring.write_slots(file.get());
    }
    EXPECT_EQ(chatter_test::readFile(path), "one\n\nthree\n");
}

// The capacity read from "system_log_cache_max" is raised to one the ring can work with:
// the ring is built during static initialisation, where a refusal would end the process.
struct CapacityCase {
    const char* stored;  // null: the value is not set
    std::uint32_t capacity;
};

// GoogleTest uses this to show the parameter; the null case needs its own text because streaming a
// null char pointer is undefined.
void PrintTo(const CapacityCase& c, std::ostream* out)
{
    *out << (c.stored ? c.stored : "(unset)");
}

class CapacityFromSettingsTest : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(CapacityFromSettingsTest, ZeroArgumentTakesTheSetting)
{
    const CapacityCase c = GetParam();
    chatter_test::TempDir store;
    // For the null case no store is written, so the folder stays empty and the value is missing.
    if (c.stored)
        chatter_test::writeSettingsStore(store.path(), {{"system_log_cache_max", c.stored}});
    // Must be in place before the ring is built, since the constructor looks up the setting when
    // its argument is 0.
    const chatter_test::ScopedEnv root("XDG_CONFIG_HOME", store.path());
    EXPECT_EQ(CircularBuffer(0).capacity(), c.capacity);
}

// A value that is missing, zero, negative or not a whole number gives 500. A 1 is raised to 2, the
// smallest capacity that can hold a line, and values above 10000 are cut to 10000.
INSTANTIATE_TEST_SUITE_P(ChatterRingSettings, CapacityFromSettingsTest,
                         ::testing::Values(CapacityCase{nullptr, 500}, CapacityCase{"7", 7},
                                           CapacityCase{"0", 500}, CapacityCase{"-3", 500},
                                           CapacityCase{"1", 2}, CapacityCase{"2", 2},
                                           CapacityCase{"10000", 10000},
                                           CapacityCase{"20000", 10000}, CapacityCase{"12x", 500}));
