#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The return addresses of one thread's stack, innermost first, in fixed storage.
struct StackTrace {
    // One more than a report prints, so that a deeper stack shows as one.
    static constexpr int kCapacity = 1001;

    std::uintptr_t frames[kCapacity];
    int count = 0;
    // More frames followed than fit.
    bool truncated = false;
};

// Records the calling thread's stack with the unwinder (no allocation: safe in a signal
// handler). Each address is the instruction itself for a frame interrupted by a signal,
// else one byte into the call, so that it falls inside the calling line.
//
// With startPc (the program counter from a signal's machine context), the frames above it,
// the handler's own, are dropped; when it is never met the whole stack is kept. Without it,
// the capture starts at its caller.
void captureStack(StackTrace& trace, std::uintptr_t startPc = 0);

}  // namespace platform
