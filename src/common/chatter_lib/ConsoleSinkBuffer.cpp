/*
 * Forwards writes and flushes to the target and answers success whatever happened, so the stream
 * above stays usable. Failures pass through noteFailure into a state that only moves forward, from
 * fine to failed to reported. takePendingFailure makes the last step.
 */
#include "common/chatter_lib/ConsoleSinkBuffer.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace ChatterLib {

ConsoleSinkBuffer::ConsoleSinkBuffer(std::streambuf* target, std::string name)
    : target(target), name(std::move(name))
{
}

void ConsoleSinkBuffer::noteFailure(int error)
{
    int expected = kFine;
    if (state.load() != kFine)
        return;
    // Stored before the state changes, so a thread that sees kFailed finds an error number in
    // place.
    firstError.store(error);
    state.compare_exchange_strong(expected, kFailed);
}

std::string ConsoleSinkBuffer::takePendingFailure()
{
    // Asked after every line: a plain read first, so that the threads do not take the
    // cache line from each other while there is nothing to report.
    if (state.load(std::memory_order_relaxed) != kFailed)
        return {};
    int expected = kFailed;
    // Of several threads asking at once, only the one whose exchange succeeds gets the report.
    if (!state.compare_exchange_strong(expected, kReported))
        return {};
    const int error = firstError.load();
    std::string text = "Writing to " + name + " failed";
    if (error != 0)
        text += std::string(": ") + std::strerror(error);
    return text + "; later failures of it are not logged";
}

std::streamsize ConsoleSinkBuffer::xsputn(const char_type* text, std::streamsize count)
{
    // Cleared first, or a failure that sets no errno would be reported with a stale reason.
    errno = 0;
    if (target->sputn(text, count) != count)
        noteFailure(errno);
    return count;
}

ConsoleSinkBuffer::int_type ConsoleSinkBuffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    errno = 0;
    if (traits_type::eq_int_type(target->sputc(traits_type::to_char_type(c)), traits_type::eof()))
        noteFailure(errno);
    return c;
}

int ConsoleSinkBuffer::sync()
{
    errno = 0;
    if (target->pubsync() != 0)
        noteFailure(errno);
    return 0;
}

}  // namespace ChatterLib
