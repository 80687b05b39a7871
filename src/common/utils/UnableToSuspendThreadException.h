#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

namespace utils {

// A thread of the process that the crash reporter could not stop. Built without the heap
// (the message lives in the object), so that a report can hold one while threads are stopped.
class UnableToSuspendThreadException : public std::exception {
public:
    static constexpr std::size_t kMessageSize = 128;

    UnableToSuspendThreadException(std::uint32_t threadId, std::uint32_t errorCode) noexcept;

    // "Unable to suspend thread <id> due to error <code>".
    const char* what() const noexcept override { return message; }
    std::uint32_t getThreadId() const noexcept { return threadId; }
    std::uint32_t getErrorCode() const noexcept { return errorCode; }

private:
    char message[kMessageSize];
    std::uint32_t threadId;
    std::uint32_t errorCode;
};

}  // namespace utils
