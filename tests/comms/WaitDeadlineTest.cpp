// The time-out of a connection's waits: it fires at the deadline of the wait under way,
// however the timer underneath was armed by earlier waits, and never for a wait that
// ended in time.

#include "comms/WaitDeadline.h"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// An I/O service on a thread of its own, as the Comm thread runs it.
class IoThread {
public:
    IoThread() : work(boost::asio::make_work_guard(io)), thread([this] { io.run(); }) {}
    ~IoThread()
    {
        io.stop();
        thread.join();
    }

    // Runs fn on the service's thread and waits for it.
    void run(const std::function<void()>& fn)
    {
        std::promise<void> done;
        boost::asio::post(io, [&] {
            fn();
            done.set_value();
        });
        done.get_future().wait();
    }

    boost::asio::io_context io;

private:
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    std::thread thread;
};

// The expiries seen, as times after the start.
struct Expiries {
    std::mutex lock;
    std::vector<milliseconds> after;
    Clock::time_point start = Clock::now();

    void record()
    {
        std::lock_guard<std::mutex> guard(lock);
        after.push_back(std::chrono::duration_cast<milliseconds>(Clock::now() - start));
    }
    std::vector<milliseconds> seen()
    {
        std::lock_guard<std::mutex> guard(lock);
        return after;
    }
};

// One step of a case: at a time after the start, watch a new wait or end the one under
// way.
struct Step {
    int atMs;
    int watchMs;  // 0: end the wait under way
};

TEST(WaitDeadline, FiresAtTheDeadlineOfTheWaitUnderWayOnly)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int expiresAtMs;  // -1: never
    };
    const Case cases[] = {
        {"a wait that outlives its deadline", {{0, 60}}, 60},
        {"a wait that ends in time", {{0, 60}, {20, 0}}, -1},
        // The timer stays armed at the first deadline (60) and must move on to 140.
        {"a later wait after one that ended", {{0, 60}, {10, 0}, {40, 100}}, 140},
        // The timer fires at 60 while nothing is watched, and must start again.
        {"a wait after an idle expiry", {{0, 60}, {10, 0}, {120, 50}}, 170},
        {"a shorter wait after a longer one", {{0, 300}, {10, 0}, {20, 40}}, 60},
        {"a wait replaced by a longer one", {{0, 50}, {20, 100}}, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IoThread io;
        auto deadline = std::make_unique<comms::WaitDeadline>(io.io);
        Expiries expiries;
        deadline->onExpired = [&] { expiries.record(); };
        for (const Step& step : c.steps) {
            std::this_thread::sleep_until(expiries.start + milliseconds(step.atMs));
            io.run([&] {
                if (step.watchMs > 0)
                    deadline->watch(static_cast<std::uint32_t>(step.watchMs));
                else
                    deadline->end();
            });
        }
        if (c.expiresAtMs < 0) {
            std::this_thread::sleep_until(expiries.start + milliseconds(450));
        } else {
            const auto limit = Clock::now() + milliseconds(3000);
            while (expiries.seen().empty() && Clock::now() < limit)
                std::this_thread::sleep_for(milliseconds(5));
            // A second expiry would come soon after the first.
            std::this_thread::sleep_for(milliseconds(100));
        }
        const std::vector<milliseconds> seen = expiries.seen();
        if (c.expiresAtMs < 0) {
            EXPECT_TRUE(seen.empty());
        } else {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_GE(seen[0].count(), c.expiresAtMs);
            EXPECT_LT(seen[0].count(), c.expiresAtMs + 200);
        }
        io.run([&] {
            EXPECT_FALSE(deadline->watching());
            deadline.reset();
        });
    }
}

// The timer's handler may already be queued, as a normal expiry, when the connection
// that owns the deadline goes; it must then leave the freed object alone.
TEST(WaitDeadline, GoneBeforeItsExpiryIsHandledCallsNothing)
{
    IoThread io;
    Expiries expiries;
    auto deadline = std::make_unique<comms::WaitDeadline>(io.io);
    deadline->onExpired = [&] { expiries.record(); };
    io.run([&] {
        deadline->watch(0);
        std::this_thread::sleep_for(milliseconds(5));
        // Runs after the reactor has queued the expiry and before its handler.
        boost::asio::post(io.io, [&] { deadline.reset(); });
    });
    std::this_thread::sleep_for(milliseconds(50));
    io.run([] {});
    EXPECT_EQ(deadline, nullptr);
    EXPECT_TRUE(expiries.seen().empty());
}

}  // namespace
