#include "platform/crash/StackCapture.h"

#include <unwind.h>

namespace platform {

namespace {

struct CaptureState {
    StackTrace* trace;
    std::uintptr_t startPc;
    bool started;
    bool skipSelf;
};

_Unwind_Reason_Code onFrame(_Unwind_Context* context, void* argument)
{
    auto* state = static_cast<CaptureState*>(argument);
    int beforeInstruction = 0;
    std::uintptr_t pc = _Unwind_GetIPInfo(context, &beforeInstruction);
    if (pc == 0)
        return _URC_END_OF_STACK;
    // A return address points behind the call; one byte back lands on the call's line.
    if (beforeInstruction == 0)
        --pc;
    if (state->skipSelf) {
        state->skipSelf = false;
        return _URC_NO_REASON;
    }
    StackTrace& trace = *state->trace;
    if (!state->started && pc == state->startPc) {
        // The interrupted frame: what came before it belongs to the handler.
        state->started = true;
        trace.count = 0;
        trace.truncated = false;
    }
    if (trace.count == StackTrace::kCapacity) {
        trace.truncated = true;
        return state->started ? _URC_END_OF_STACK : _URC_NO_REASON;
    }
    trace.frames[trace.count++] = pc;
    return _URC_NO_REASON;
}

}  // namespace

__attribute__((noinline)) void captureStack(StackTrace& trace, std::uintptr_t startPc)
{
    trace.count = 0;
    trace.truncated = false;
    CaptureState state{&trace, startPc, startPc == 0, true};
    _Unwind_Backtrace(onFrame, &state);
}

}  // namespace platform
