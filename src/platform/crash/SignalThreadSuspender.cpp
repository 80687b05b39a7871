/*
 * Stops threads by a signal whose handler records the stack and then sleeps until its slot
 * changes. The suspending side and the handler share nothing but the slots, and every change of
 * owner is a change of a slot's atomic state. Where a timeout and an answer can meet, both sides
 * use compare-and-exchange, so exactly one of them wins. The handler reaches the instance through
 * a static pointer, which is why destruction has to wait for running handlers before the slots go.
 */
#include "platform/crash/SignalThreadSuspender.h"

#include "platform/crash/Futex.h"
#include "platform/crash/MachineContext.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace platform {

std::atomic<SignalThreadSuspender*> SignalThreadSuspender::active{nullptr};
std::atomic<std::int32_t> SignalThreadSuspender::handlersRunning{0};

SignalThreadSuspender::SignalThreadSuspender(std::chrono::milliseconds answerTimeout, int capacity)
    : answerTimeout(answerTimeout), capacity(capacity > 0 ? capacity : 0),
      slotMemory(sizeof(Slot) * static_cast<std::size_t>(this->capacity))
{
    if (this->capacity == 0 || !slotMemory.isValid())
        return;
    slots = static_cast<Slot*>(slotMemory.data());
    // Runs the member initialisers, so each slot starts Idle with no holds, but leaves the large
    // frame arrays unwritten.
    std::uninitialized_default_construct_n(slots, this->capacity);

    SignalThreadSuspender* expected = nullptr;
    // A second instance stops here: ready stays false, suspend answers ENOSYS, and the destructor
    // leaves the signal alone.
    if (!active.compare_exchange_strong(expected, this))
        return;
    struct sigaction action {};
    action.sa_sigaction = onSuspendSignal;
    sigemptyset(&action.sa_mask);
    // On the alternate stack when the thread has one: a thread near the end of its own stack
    // can still answer. Interrupted system calls go on where the system allows it.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    if (::sigaction(signalNumber(), &action, nullptr) != 0) {
        active.store(nullptr);
        return;
    }
    ready = true;
}

SignalThreadSuspender::~SignalThreadSuspender()
{
    if (ready) {
        // Held threads are let go first, since they sleep on words inside the slots.
        releaseAll();
        // A late signal must neither end the process (the default action of real-time
        // signals) nor reach a handler whose slots are gone.
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        ::sigaction(signalNumber(), &action, nullptr);
        active.store(nullptr);
        // The wait is bounded, so a handler that never returns cannot block the destructor for
        // longer than the answer timeout.
        const auto deadline = Futex::monotonicNow() + answerTimeout;
        while (handlersRunning.load() != 0 && Futex::monotonicNow() < deadline)
            ::sched_yield();
        if (handlersRunning.load() != 0)
            slotMemory.abandon();  // a stuck handler may still touch its slot
    }
    if (slots != nullptr && slotMemory.isValid())
        std::destroy_n(slots, capacity);
}

int SignalThreadSuspender::signalNumber()
{
    return SIGRTMIN + kSignalOffset;
}

void SignalThreadSuspender::onSuspendSignal(int, siginfo_t* info, void* context)
{
    // The signal can land between a failed call and the interrupted code's look at errno, so the
    // value is put back at the end.
    const int savedErrno = errno;
    // Counted before the active pointer is read. The destructor clears the pointer first and reads
    // the count afterwards, so either it sees this handler or the handler sees null.
    handlersRunning.fetch_add(1);
    SignalThreadSuspender* self = active.load();
    // Only requests of this process's own suspender are answered.
    if (self != nullptr && info != nullptr && info->si_code == SI_TKILL &&
        info->si_pid == ::getpid())
        self->answer(context);
    handlersRunning.fetch_sub(1);
    errno = savedErrno;
}

void SignalThreadSuspender::answer(const void* context)
{
    const auto self = static_cast<std::uint32_t>(::gettid());
    Slot* slot = nullptr;
    for (int i = 0; i < capacity && slot == nullptr; ++i) {
        // Claiming the slot must be atomic, because a timeout may take the same request back to
        // Idle at this moment.
        std::int32_t expected = Requested;
        if (slots[i].threadId.load() == self &&
            slots[i].state.compare_exchange_strong(expected, Capturing))
            slot = &slots[i];
    }
    if (slot == nullptr)
        return;  // a request given up already, or none for this thread
    // The program counter of the interrupted code makes the trace start there instead of inside
    // this handler.
    captureStack(slot->trace, MachineContext::programCounter(context));
    std::int32_t expected = Capturing;
    if (!slot->state.compare_exchange_strong(expected, Held)) {
        slot->state.store(Idle);  // given up while recording: the slot is free again
        Futex::wakeAll(slot->state);
        return;
    }
    Futex::wakeAll(slot->state);
    // Checked in a loop, as a futex wait can also return without a release.
    while (slot->state.load() == Held)
        Futex::wait(slot->state, Held);
}

// Returns 0 or an errno value. A thread already held gets one more hold and no second signal;
// previousHolds receives the count from before, 0 for a thread newly stopped.
int SignalThreadSuspender::suspend(std::uint32_t threadId, int* previousHolds)
{
    if (previousHolds != nullptr)
        *previousHolds = 0;
    if (!ready)
        return ENOSYS;
    // A thread stopping itself would sleep in its own handler with nobody to wake it.
    if (threadId == static_cast<std::uint32_t>(::gettid()))
        return EINVAL;
    if (Slot* held = findHeld(threadId)) {
        if (previousHolds != nullptr)
            *previousHolds = held->holds;
        ++held->holds;
        return 0;
    }
    Slot* slot = findIdle();
    if (slot == nullptr)
        return ENOSPC;
    // The id goes in before the state, and both before the signal: the handler can claim a slot
    // only once it is Requested, and must then find its own id there.
    slot->threadId.store(threadId);
    slot->holds = 0;
    slot->state.store(Requested);
    if (::syscall(SYS_tgkill, ::getpid(), threadId, signalNumber()) != 0) {
        const int error = errno;
        // No signal went out, for example because the thread has ended, so the slot can be reused
        // at once.
        slot->state.store(Idle);
        return error;
    }
    const int error = waitForAnswer(*slot);
    if (error == 0)
        slot->holds = 1;
    return error;
}

// Returns 0 once the slot is Held, or ETIMEDOUT after giving the request up in a way that depends
// on how far the thread got.
int SignalThreadSuspender::waitForAnswer(Slot& slot)
{
    const auto deadline = Futex::monotonicNow() + answerTimeout;
    for (;;) {
        const std::int32_t state = slot.state.load();
        if (state == Held)
            return 0;
        const auto remaining = deadline - Futex::monotonicNow();
        if (remaining.count() > 0) {
            Futex::wait(slot.state, state, remaining);
            continue;
        }
        // The handler has not started on the request: with the slot Idle, a late signal finds
        // nothing to claim and returns.
        std::int32_t expected = Requested;
        if (slot.state.compare_exchange_strong(expected, Idle))
            return ETIMEDOUT;
        // The thread is writing its trace, so the slot may not be reused yet. Abandoned keeps it
        // out of findIdle until the thread itself sets it to Idle.
        expected = Capturing;
        if (slot.state.compare_exchange_strong(expected, Abandoned))
            return ETIMEDOUT;
        // It answered just now.
    }
}

void SignalThreadSuspender::resume(std::uint32_t threadId)
{
    Slot* slot = findHeld(threadId);
    // Holds are counted: after two calls of suspend the first resume leaves 1 and the thread stays
    // stopped, the second lets it run. A thread not held is ignored.
    if (slot == nullptr || --slot->holds > 0)
        return;
    slot->state.store(Idle);
    Futex::wakeAll(slot->state);
}

// The trace lies in the slot itself, so the pointer is good only until the thread is released; the
// slot may then serve another thread.
const StackTrace* SignalThreadSuspender::stackOf(std::uint32_t threadId) const
{
    const Slot* slot = findHeld(threadId);
    return slot != nullptr ? &slot->trace : nullptr;
}

SignalThreadSuspender::Slot* SignalThreadSuspender::findHeld(std::uint32_t threadId) const
{
    for (int i = 0; i < capacity; ++i) {
        if (slots[i].state.load() == Held && slots[i].threadId.load() == threadId)
            return &slots[i];
    }
    return nullptr;
}

SignalThreadSuspender::Slot* SignalThreadSuspender::findIdle() const
{
    for (int i = 0; i < capacity; ++i) {
        if (slots[i].state.load() == Idle)
            return &slots[i];
    }
    return nullptr;
}

// Lets each held thread go whatever its number of holds.
void SignalThreadSuspender::releaseAll()
{
    for (int i = 0; i < capacity; ++i) {
        if (slots[i].state.load() == Held) {
            slots[i].holds = 0;
            slots[i].state.store(Idle);
            Futex::wakeAll(slots[i].state);
        }
    }
}

}  // namespace platform
