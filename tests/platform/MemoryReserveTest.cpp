// The memory reserve in a process whose address space is used up (RLIMIT_AS at what it
// holds, as when memory has run out): with the reserve held nothing more can be had;
// released, the heap serves small blocks and a large one from it; taken again once the
// memory is back.
#include "platform/process/MemoryReserve.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kReserve = std::size_t(8) << 20;
constexpr std::size_t kSmallBlock = std::size_t(16) << 10;
constexpr std::size_t kLargeBlock = std::size_t(1) << 20;
// What the exhaustion may take at most before it counts as not bounded.
constexpr std::size_t kMaxExhaustion = std::size_t(256) << 20;

enum Step {
    kDone = 0,
    kNoLimit,
    kNotExhausted,
    kHeldButServed,
    kLargeRefused,
    kSmallRefused,
    kNotRefilled
};

std::size_t addressSpace()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// Takes blocks of `size` until none can be had; false when the bound came first.
bool takeAll(std::vector<std::vector<char>>& blocks, std::size_t size)
{
    for (std::size_t taken = 0; taken < kMaxExhaustion; taken += size) {
        try {
            blocks.emplace_back(size);
        } catch (const std::bad_alloc&) {
            return true;
        }
    }
    return false;
}

bool canTake(std::size_t size)
{
    try {
        std::vector<char> block(size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The scenario in the child process; its exit code is the step that failed.
int scenario()
{
    platform::MemoryReserve reserve(kReserve);
    const rlimit limit{addressSpace(), RLIM_INFINITY};
    if (limit.rlim_cur == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
        return kNoLimit;
    std::vector<std::vector<char>> blocks;
    if (!takeAll(blocks, kSmallBlock))
        return kNotExhausted;
    if (canTake(kSmallBlock))
        return kHeldButServed;
    reserve.release();
    if (!canTake(kLargeBlock))
        return kLargeRefused;
    std::vector<std::vector<char>> fromReserve;
    try {
        for (std::size_t taken = 0; taken < kReserve / 2; taken += kSmallBlock)
            fromReserve.emplace_back(kSmallBlock);
    } catch (const std::bad_alloc&) {
        return kSmallRefused;
    }
    fromReserve.clear();
    blocks.clear();
    const rlimit lifted{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &lifted);
    if (!reserve.refill() || reserve.held() < kReserve)
        return kNotRefilled;
    return kDone;
}

}  // namespace

TEST(MemoryReserve, ReleasedServesTheAllocationsThatFollowWhenNothingNewCanBeHad)
{
    EXPECT_EXIT(std::exit(scenario()), ::testing::ExitedWithCode(kDone), "");
}

TEST(MemoryReserve, HoldsWhatItWasAskedForRoundedToWholeBlocks)
{
    platform::MemoryReserve reserve(platform::MemoryReserve::kBlockSize + 1);
    EXPECT_EQ(reserve.held(), 2 * platform::MemoryReserve::kBlockSize);
    reserve.release();
    EXPECT_EQ(reserve.held(), 0u);
    EXPECT_TRUE(reserve.refill());
    EXPECT_EQ(reserve.held(), 2 * platform::MemoryReserve::kBlockSize);
}
