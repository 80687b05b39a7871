#pragma once

#include "platform/crash/MappedMemory.h"

#include <signal.h>

#include <cstddef>

namespace platform {

// An alternate signal stack for the thread that makes the object (sigaltstack is per
// thread). Crash signals are handled on it, so that a thread whose own stack has overflowed
// can still write its report. The stack has a guard page below it; the previous alternate
// stack of the thread comes back when the object goes.
class AltSignalStack {
public:
    // Room for the crash report's own work: symbol lookup and name demangling run on it.
    static constexpr std::size_t kDefaultSize = 256 * 1024;

    explicit AltSignalStack(std::size_t size = kDefaultSize);
    ~AltSignalStack();
    AltSignalStack(const AltSignalStack&) = delete;
    AltSignalStack& operator=(const AltSignalStack&) = delete;

    bool isActive() const { return active; }

    // Gives the calling thread an alternate signal stack that lives until the thread ends.
    // Call it first thing in every thread the program starts; a second call in the same
    // thread does nothing. False when the stack could not be made.
    static bool setUpForCurrentThread(std::size_t size = kDefaultSize);

private:
    MappedMemory memory;
    stack_t previous{};
    bool active = false;
};

}  // namespace platform
