#include "common/utils/CStyleCallbackData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts destructions of the subclass and of one of its members, so a test sees
// that the last release destroyed the whole object exactly once.
struct Destructions {
    std::atomic<int> member{0};
    std::atomic<int> subclass{0};
};

struct Member {
    Destructions* counts;
    ~Member() { counts->member.fetch_add(1); }
};

class TrackedData : public misc::CStyleCallbackData {
public:
    TrackedData(Destructions* counts, int initialCount) : CStyleCallbackData(initialCount), member{counts}, counts(counts) {}
    ~TrackedData() override
    {
        // Written by the callback thread, read here on whichever thread released last.
        result.push_back('!');
        counts->subclass.fetch_add(1);
    }
    std::string result;

private:
    Member member;
    Destructions* counts;
};

}  // namespace

TEST(CStyleCallbackData, LastReleaseDestroysSubclassAndMembersOnce)
{
    enum Step { AddRef, Release };
    const struct {
        const char* name;
        std::vector<Step> steps;
        int aliveUntilStep;  // index of the release that must delete the object
    } cases[] = {
        {"created with 1, released once", {Release}, 0},
        {"callback releases first, then the starter", {AddRef, Release, Release}, 2},
        {"starter releases first, then the callback", {AddRef, Release, Release}, 2},
        {"three holders", {AddRef, AddRef, Release, Release, Release}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Destructions counts;
        auto* data = new TrackedData(&counts, 1);  // heap only: the last release deletes it
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            if (c.steps[i] == AddRef)
                misc::CStyleCallbackData::addRef(data);
            else
                misc::CStyleCallbackData::release(data);
            const int expected = static_cast<int>(i) >= c.aliveUntilStep ? 1 : 0;
            EXPECT_EQ(counts.subclass.load(), expected) << "after step " << i;
            EXPECT_EQ(counts.member.load(), expected) << "after step " << i;
        }
    }
}

// The reference protocol of an asynchronous C-style call: the starter and the
// completion callback on another thread each drop their reference, in either order.
TEST(CStyleCallbackData, StarterAndCallbackThreadReleaseInEitherOrder)
{
    constexpr int kRounds = 2000;
    for (int round = 0; round < kRounds; ++round) {
        Destructions counts;
        auto* data = new TrackedData(&counts, 1);
        misc::CStyleCallbackData::addRef(data);  // the callback's reference
        void* userData = data;                   // what the C-style call carries
        std::thread callback([userData] {
            auto* self = static_cast<TrackedData*>(userData);
            self->result = "done";
            misc::CStyleCallbackData::release(self);
        });
        if (round % 2 == 0)
            callback.join();
        misc::CStyleCallbackData::release(data);
        if (callback.joinable())
            callback.join();
        ASSERT_EQ(counts.subclass.load(), 1);
        ASSERT_EQ(counts.member.load(), 1);
    }
}

TEST(CStyleCallbackData, ManyThreadsAddingAndReleasingDeleteOnceAtTheEnd)
{
    constexpr int kThreads = 8;
    constexpr int kIterations = 20000;
    Destructions counts;
    auto* data = new TrackedData(&counts, 1);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        misc::CStyleCallbackData::addRef(data);  // the thread's own reference
        threads.emplace_back([data, &go] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kIterations; ++i) {
                misc::CStyleCallbackData::addRef(data);
                misc::CStyleCallbackData::release(data);
            }
            misc::CStyleCallbackData::release(data);
        });
    }
    go.store(true);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counts.subclass.load(), 0) << "the starter still holds its reference";
    misc::CStyleCallbackData::release(data);
    EXPECT_EQ(counts.subclass.load(), 1);
    EXPECT_EQ(counts.member.load(), 1);
}
