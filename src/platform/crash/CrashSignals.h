#pragma once

#include <signal.h>

namespace platform {

// The signal hooks of the crash reporter: the faults that stand for Windows' structured
// exceptions (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP) and the abort signal. The handlers
// run on the thread's alternate signal stack when it has one, and with every fault signal
// blocked, so that a fault inside a handler ends the process with the default action at
// once instead of entering the handler again.
namespace CrashSignals {

using FaultHandler = void (*)(int signal, siginfo_t* info, void* context);
using AbortHandler = void (*)(int signal);

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};

// False (errno set) when a signal's action could not be set; the others are still set.
bool installFaultHandler(FaultHandler handler);
bool installAbortHandler(AbortHandler handler);

// Puts the default action of the signal back and sends it to the calling thread again: when
// the running handler returns, the process ends as it would have without the handler (a
// fault that returned would otherwise run on, or fault again, depending on its kind).
void endWithDefaultAction(int signal);

// The default action for every hooked signal.
void restoreDefaults();

}  // namespace CrashSignals

}  // namespace platform
