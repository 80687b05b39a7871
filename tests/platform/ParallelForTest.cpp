// The shared-work helper: every item done once on any number of threads, on the calling
// thread alone when no helper can be started, and a failing item's exception thrown
// again on the calling thread.
#include "platform/process/ParallelFor.h"

#include "support/UserChild.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

namespace {

struct Share {
    int items;
    int threads;
};

class ParallelFor : public ::testing::TestWithParam<Share> {};

}  // namespace

TEST_P(ParallelFor, DoesEveryItemOnce)
{
    const Share share = GetParam();
    std::vector<std::atomic<int>> done(static_cast<std::size_t>(share.items));
    parallelFor(share.items, share.threads, [&](int item) { ++done[std::size_t(item)]; });
    for (int i = 0; i < share.items; ++i)
        EXPECT_EQ(done[std::size_t(i)].load(), 1) << "item " << i;
}

INSTANTIATE_TEST_SUITE_P(Shares, ParallelFor,
                         ::testing::Values(Share{0, 4}, Share{1, 4}, Share{7, 1}, Share{7, 64},
                                           Share{1000, 8}));

// A user whose share of tasks is the one process: no helper can be started, and the
// calling thread does every item.
TEST(ParallelForWithoutThreads, CallingThreadDoesEveryItem)
{
    if (!tqtest::UserChild::available())
        GTEST_SKIP() << "a child of another user, whose tasks can be limited, needs root";
    constexpr uid_t kUid = 64120;
    tqtest::UserChildOptions oneTask;
    oneTask.tasks = 1;
    const auto doEveryItem = [] {
        constexpr int kItems = 500;
        const std::thread::id caller = std::this_thread::get_id();
        std::vector<int> done(kItems, 0);
        bool elsewhere = false;
        parallelFor(kItems, 8, [&](int item) {
            ++done[std::size_t(item)];
            elsewhere = elsewhere || std::this_thread::get_id() != caller;
        });
        for (int count : done) {
            if (count != 1)
                return 1;
        }
        return elsewhere ? 2 : 0;
    };
    const std::optional<int> result = tqtest::UserChild::run(kUid, doEveryItem, oneTask);
    EXPECT_EQ(result, std::optional<int>(0)) << "1: an item not done once, 2: a helper ran";
}

TEST(ParallelForFailure, ExceptionOfAnyThreadIsThrownOnTheCallingThread)
{
    for (const int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        std::atomic<int> done{0};
        EXPECT_THROW(parallelFor(2000, threads,
                                 [&](int item) {
                                     if (item % 97 == 96)
                                         throw std::bad_alloc();
                                     ++done;
                                 }),
                     std::bad_alloc);
        EXPECT_LT(done.load(), 2000);
    }
}
