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
    TrackedData(Destructions* counts, int initialCount)
        : CStyleCallbackData(initialCount), member{counts}, counts(counts)
    {
    }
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
    // The starter holds the object by its own type; the callback holds it only through
    // the untyped user pointer that a C-style call carries, and writes its result into
    // it before it lets go. Each holder releases through what it holds.
    enum Step { AddRef, StarterWrites, StarterRelease, CallbackWrites, CallbackRelease };
    const struct {
        const char* name;
        std::vector<Step> steps;
        int aliveUntilStep;  // index of the release that must delete the object
        const char* written;  // what the holders wrote before the last release
    } cases[] = {
        {"created with 1, released once", {StarterRelease}, 0, ""},
        {"callback releases first, then the starter",
         {AddRef, CallbackWrites, CallbackRelease, StarterWrites, StarterRelease},
         4,
         "cs"},
        {"starter releases first, then the callback",
         {AddRef, StarterWrites, StarterRelease, CallbackWrites, CallbackRelease},
         4,
         "sc"},
        {"three holders",
         {AddRef, AddRef, CallbackRelease, StarterRelease, CallbackRelease},
         4,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Destructions counts;
        auto* data = new TrackedData(&counts, 1);  // heap only: the last release deletes it
        void* userData = data;
        std::string written;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            // The object's text as it is just before the last release, read while alive.
            if (static_cast<int>(i) == c.aliveUntilStep)
                written = data->result;
            switch (c.steps[i]) {
            case AddRef: misc::CStyleCallbackData::addRef(data); break;
            case StarterWrites: data->result += 's'; break;
            case StarterRelease: misc::CStyleCallbackData::release(data); break;
            case CallbackWrites: static_cast<TrackedData*>(userData)->result += 'c'; break;
            case CallbackRelease:
                misc::CStyleCallbackData::release(static_cast<misc::CStyleCallbackData*>(userData));
                break;
            }
            const int expected = static_cast<int>(i) >= c.aliveUntilStep ? 1 : 0;
            EXPECT_EQ(counts.subclass.load(), expected) << "after step " << i;
            EXPECT_EQ(counts.member.load(), expected) << "after step " << i;
        }
        EXPECT_EQ(written, c.written);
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
        void* userData = data;  // what the C-style call carries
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
