/*
 * Ties suspensions of a thread to an object's lifetime through the given ThreadSuspender. holds
 * counts the successful suspend calls this entry must still undo: a successful construction or
 * suspendAgain adds one, a move hands them over, and the destructor resumes that many times. The
 * suspender is kept as a plain pointer, so it must outlive the entries that use it.
 */
#include "common/utils/SuspendedThread.h"

#include "common/utils/UnableToSuspendThreadException.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace utils {

SuspendedThread::SuspendedThread(std::uint32_t threadId, platform::ThreadSuspender& suspender)
    : threadId(threadId), suspender(&suspender)
{
    int error = 0;
    SuspendedThread attempt(threadId, suspender, error);
    if (error != 0)
        throw UnableToSuspendThreadException(threadId, static_cast<std::uint32_t>(error));
    // Taking the hold leaves attempt with 0, so its destructor does not resume the thread here.
    holds = std::exchange(attempt.holds, 0);
}

SuspendedThread::SuspendedThread(std::uint32_t threadId, platform::ThreadSuspender& suspender,
                                 int& error) noexcept
    : threadId(threadId), suspender(&suspender)
{
    // The calling thread would wait for itself.
    error =
        threadId == static_cast<std::uint32_t>(::gettid()) ? EINVAL : suspender.suspend(threadId);
    if (error == 0)
        holds = 1;
}

// Takes one suspension of its own whatever the source holds: copying an entry with holds 3 gives
// one with 1.
SuspendedThread::SuspendedThread(const SuspendedThread& other)
    : threadId(other.threadId), suspender(other.suspender)
{
    const int error = suspender->suspend(threadId);
    if (error != 0)
        throw UnableToSuspendThreadException(threadId, static_cast<std::uint32_t>(error));
    holds = 1;
}

SuspendedThread::SuspendedThread(SuspendedThread&& other) noexcept
    : threadId(other.threadId), suspender(other.suspender), holds(std::exchange(other.holds, 0))
{
}

SuspendedThread::~SuspendedThread()
{
    for (; holds > 0; --holds)
        suspender->resume(threadId);
}

int SuspendedThread::suspendAgain()
{
    int previous = 0;
    if (suspender->suspend(threadId, &previous) != 0)
        return -1;
    ++holds;
    return previous;
}

const platform::StackTrace* SuspendedThread::stack() const
{
    return holds > 0 ? suspender->stackOf(threadId) : nullptr;
}

}  // namespace utils
