#include "common/utils/EventLoopWait.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// One application object for the cases that need the thread's event loop.
class EventLoopWaitTest : public ::testing::Test {
protected:
    int argc = 1;
    char name[5] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
};

}  // namespace

TEST_F(EventLoopWaitTest, EventsAreHandledWhileWaitingAndCanFulfilTheCondition)
{
    // Only the event loop can set the flag: the wait must run it to end early.
    bool flag = false;
    QTimer::singleShot(50ms, [&] { flag = true; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(EventLoopWait::waitUntil([&] { return flag; }, 30s, 10ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
}

TEST_F(EventLoopWaitTest, ConditionThatNeverHoldsEndsAtTheLimit)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(EventLoopWait::waitUntil([] { return false; }, 300ms, 20ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST_F(EventLoopWaitTest, QuittingTheApplicationEndsTheWait)
{
    // As in the program: the wait runs inside the application's own loop.
    bool held = true;
    std::chrono::steady_clock::duration took{};
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(50ms, [] { QCoreApplication::quit(); });
        const auto start = std::chrono::steady_clock::now();
        held = EventLoopWait::waitUntil([] { return false; }, 30s, 10ms);
        took = std::chrono::steady_clock::now() - start;
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(held);
    EXPECT_LT(took, 15s);
}

TEST(EventLoopWait, WithoutAnEventLoopTheThreadSleepsBetweenChecks)
{
    std::atomic<bool> flag{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(50ms);
        flag = true;
    });
    int checks = 0;
    EXPECT_TRUE(EventLoopWait::waitUntil([&] { return ++checks, flag.load(); }, 30s, 10ms));
    setter.join();
    EXPECT_LT(checks, 1000) << "checks are spaced by the interval, not a busy loop";
    EXPECT_FALSE(EventLoopWait::waitUntil([] { return false; }, 50ms, 10ms));
}
