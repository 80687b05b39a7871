/*
 * Starts threads through the wrapper and checks what the wrapped function saw from inside: the
 * kernel's name for its thread, the thread's id and the number of calls. The started thread writes
 * its findings into locals captured by reference, and the test reads them after join(), which
 * orders the writes before the reads. Where a thread must be held in mid-run, two gates stop it
 * there, so ownership of the shared implementation can be observed through a weak pointer.
 */
#include "common/utils/ThreadWrapper.h"

#include <gtest/gtest.h>
#include <boost/thread/thread.hpp>
#include <boost/weak_ptr.hpp>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// The name the kernel keeps for the calling thread, read from /proc.
std::string kernelThreadName()
{
    // The path names the task by its own id, because /proc/self/comm would give the main thread's
    // name. getline drops the trailing newline, and a file that cannot be opened yields an empty
    // name.
    std::ifstream comm("/proc/self/task/" + std::to_string(syscall(SYS_gettid)) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// A one-way latch: nothing closes it again, so a wait() that comes after open() returns at once.
class Gate {
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        isOpen = true;
        changed.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return isOpen; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool isOpen = false;
};

}  // namespace

TEST(ThreadWrapper, RunsFunctorOnceOnTheNewThreadUnderItsName)
{
    std::atomic<int> calls{0};
    std::string seenName;
    boost::thread::id seenThread;
    auto functor = [&] {
        ++calls;
        seenName = kernelThreadName();
        seenThread = boost::this_thread::get_id();
        return 42;  // a result is allowed and discarded
    };
    boost::thread thread(nsUtils::ThreadWrapper(functor, "Comm thread"));
    // Taken before join(), after which the thread object no longer has an id.
    const boost::thread::id started = thread.get_id();
    thread.join();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(seenName, "Comm thread");
    EXPECT_EQ(seenThread, started);
}

TEST(ThreadWrapper, OsThreadNameKeepsFifteenBytesWithoutSplittingCharacters)
{
    // Linux keeps 16 bytes for the name including the terminating null, which leaves 15. In the
    // euro case 12 bytes plus 3 make exactly 15, so the sign stays and the x is dropped.
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"Comm thread", "Comm thread"},
        {"exactly fifteen", "exactly fifteen"},
        {"a much longer thread name", "a much longer t"},
        {"fourteen bytes\xC3\xA9", "fourteen bytes"},  // é would straddle byte 15
        {"thirteen byte\xC3\xA9", "thirteen byte\xC3\xA9"},  // é ends at byte 15
        {"twelve bytes\xE2\x82\xAC"
         "x",
         "twelve bytes\xE2\x82\xAC"},
        {"twelve bytes\xF0\x9F\x98\x80", "twelve bytes"},  // U+1F600 would end at byte 16
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nsUtils::osThreadName(c.name), c.expected);
        std::string applied;
        boost::thread thread(nsUtils::ThreadWrapper([&] { applied = kernelThreadName(); }, c.name));
        thread.join();
        EXPECT_EQ(applied, c.expected);
    }
}

TEST(ThreadWrapper, CopiesShareOneImplementationThatOutlivesTheCreatorsCopy)
{
    Gate started;
    Gate release;
    // Weak, so that watching the implementation does not keep it alive.
    boost::weak_ptr<nsUtils::ThreadWrapperImplBase> implementation;
    boost::thread thread;
    {
        nsUtils::ThreadWrapper wrapper(
            [&] {
                started.open();
                release.wait();
            },
            "worker");
        const nsUtils::ThreadWrapper copy = wrapper;
        EXPECT_EQ(copy.implementation().get(), wrapper.implementation().get());
        implementation = wrapper.implementation();
        thread = boost::thread(wrapper);
        // Without this wait the block could end before the functor has begun to run.
        started.wait();
    }
    // Only the running thread's copy is left, and it keeps the implementation alive.
    EXPECT_FALSE(implementation.expired());
    release.open();
    thread.join();
    EXPECT_TRUE(implementation.expired());
}

namespace {
// At namespace scope because a plain function cannot capture a local counter.
std::atomic<int> plainFunctionCalls{0};
void plainFunction()
{
    ++plainFunctionCalls;
}
}  // namespace

TEST(ThreadWrapper, TakesAPlainFunctionToo)
{
    boost::thread thread(nsUtils::ThreadWrapper(plainFunction, "plain"));
    thread.join();
    EXPECT_EQ(plainFunctionCalls.load(), 1);
}

TEST(ThreadWrapper, ExceptionOfTheFunctorPassesThroughTheCallOperator)
{
    bool thrown = false;
    // The exception must be caught inside this lambda, since one that leaves a std::thread
    // function ends the process. The separate thread also keeps the wrapper's name off the test's
    // main thread.
    std::thread runner([&] {
        const nsUtils::ThreadWrapper wrapper([] { throw std::runtime_error("boom"); }, "thrower");
        try {
            wrapper();
        } catch (const std::runtime_error& error) {
            thrown = std::string(error.what()) == "boom";
        }
    });
    runner.join();
    EXPECT_TRUE(thrown);
}
