/*
 * Times a one-way gate between threads against the steady clock. A wait that comes after the
 * release answers true at once, a wait on an unreleased gate answers false when its limit is over,
 * and one release ends the waits of several threads. The cases build a blocker each, so no state
 * passes from one to the next.
 */
#include "common/utils/MainThreadBlocker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds, rounded down: 99.9 ms count as 99, so a lower bound of 100 is met only when
// the full time has passed.
long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

TEST(MainThreadBlocker, ReleasedFirstAnswersAtOnceWithAndWithoutTimeOut)
{
    misc::MainThreadBlocker blocker;
    EXPECT_FALSE(blocker.isReleased());
    blocker.release();
    EXPECT_TRUE(blocker.isReleased());
    // The 50 ms bound lies below the 100 ms limit in the middle call, so a wait that slept out its
    // limit despite the release would fail.
    const auto start = Clock::now();
    EXPECT_TRUE(blocker.wait(0));
    EXPECT_TRUE(blocker.wait(100));
    EXPECT_TRUE(blocker.wait(-5));
    EXPECT_LT(msSince(start), 50);
    // Released stays released.
    EXPECT_TRUE(blocker.isReleased());
}

TEST(MainThreadBlocker, UnreleasedTimesOutAfterItsTimeOut)
{
    misc::MainThreadBlocker blocker;
    const auto start = Clock::now();
    EXPECT_FALSE(blocker.wait(100));
    const long long waited = msSince(start);
    EXPECT_GE(waited, 100);
    EXPECT_LT(waited, 200);
    EXPECT_FALSE(blocker.isReleased());
}

TEST(MainThreadBlocker, WaitWithoutTimeOutEndsWhenAnotherThreadReleases)
{
    misc::MainThreadBlocker blocker;
    // Taken before the thread starts, so that its 50 ms sleep lies wholly inside the measured
    // time.
    const auto start = Clock::now();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        blocker.release();
    });
    EXPECT_TRUE(blocker.wait(0));
    EXPECT_GE(msSince(start), 50);
    releaser.join();
}

TEST(MainThreadBlocker, ReleaseBeforeTheDeadlineIsNoTimeOut)
{
    misc::MainThreadBlocker blocker;
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        blocker.release();
    });
    EXPECT_TRUE(blocker.wait(5000));
    releaser.join();
}

TEST(MainThreadBlocker, OneReleaseWakesEveryWaiter)
{
    constexpr int kWaiters = 16;
    misc::MainThreadBlocker blocker;
    std::atomic<int> started{0};
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        // Half wait without limit, half with a limit far beyond the test's run.
        waiters.emplace_back([&, i] {
            ++started;
            if (blocker.wait(i % 2 == 0 ? 0 : 60000))
                ++woken;
        });
    }
    while (started.load() < kWaiters)
        std::this_thread::yield();
    // A thread raises started just before it calls wait; the pause gives the last ones time to get
    // from the counter into the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(woken.load(), 0);
    blocker.release();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken.load(), kWaiters);
}
