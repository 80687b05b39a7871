#pragma once

#include "platform/crash/MappedMemory.h"
#include "platform/crash/ThreadSuspender.h"

#include <signal.h>

#include <atomic>
#include <chrono>

namespace platform {

// Stops a thread by sending it a real-time signal: its handler records the thread's own
// stack into a slot reserved up front and then sleeps on a futex until it is let go.
// A thread that does not answer in time (it blocks the signal, or it is stuck) is reported
// with ETIMEDOUT and is not waited for again.
//
// One instance at a time owns the signal; further instances stay unusable (isReady false).
class SignalThreadSuspender : public ThreadSuspender {
public:
    static constexpr std::chrono::milliseconds kDefaultAnswerTimeout{1000};
    static constexpr int kDefaultCapacity = 64;
    // Offset from SIGRTMIN of the signal used.
    static constexpr int kSignalOffset = 5;

    explicit SignalThreadSuspender(std::chrono::milliseconds answerTimeout = kDefaultAnswerTimeout,
                                   int capacity = kDefaultCapacity);
    ~SignalThreadSuspender() override;
    SignalThreadSuspender(const SignalThreadSuspender&) = delete;
    SignalThreadSuspender& operator=(const SignalThreadSuspender&) = delete;

    bool isReady() const { return ready; }
    static int signalNumber();

    int suspend(std::uint32_t threadId, int* previousHolds = nullptr) override;
    void resume(std::uint32_t threadId) override;
    const StackTrace* stackOf(std::uint32_t threadId) const override;

private:
    // Life of a slot: Idle -> Requested (by the suspender) -> Capturing -> Held (by the
    // stopped thread) -> Idle (released). A request that times out goes back to Idle, or to
    // Abandoned while the thread is still recording, which the thread itself ends.
    enum SlotState : std::int32_t { Idle = 0, Requested, Capturing, Held, Abandoned };

    struct Slot {
        std::atomic<std::uint32_t> threadId{0};
        std::atomic<std::int32_t> state{Idle};
        int holds = 0;
        StackTrace trace;
    };

    static void onSuspendSignal(int signal, siginfo_t* info, void* context);
    void answer(const void* context);
    int waitForAnswer(Slot& slot);
    Slot* findHeld(std::uint32_t threadId) const;
    Slot* findIdle() const;
    void releaseAll();

    static std::atomic<SignalThreadSuspender*> active;
    // Handlers between their first and last look at the active instance.
    static std::atomic<std::int32_t> handlersRunning;

    std::chrono::milliseconds answerTimeout;
    int capacity;
    MappedMemory slotMemory;
    Slot* slots = nullptr;
    bool ready = false;
};

}  // namespace platform
