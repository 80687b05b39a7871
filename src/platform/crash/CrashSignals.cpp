#include "platform/crash/CrashSignals.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace CrashSignals {

namespace {

sigset_t faultSignalMask()
{
    sigset_t mask;
    sigemptyset(&mask);
    for (int signal : kFaultSignals)
        sigaddset(&mask, signal);
    return mask;
}

void setDefault(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

bool installFaultHandler(FaultHandler handler)
{
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_mask = faultSignalMask();
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    bool allSet = true;
    for (int signal : kFaultSignals) {
        if (::sigaction(signal, &action, nullptr) != 0)
            allSet = false;
    }
    return allSet;
}

bool installAbortHandler(AbortHandler handler)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = faultSignalMask();
    action.sa_flags = SA_ONSTACK;
    return ::sigaction(SIGABRT, &action, nullptr) == 0;
}

void endWithDefaultAction(int signal)
{
    setDefault(signal);
    // The signal stays blocked until the handler returns, then the default action ends the
    // process; for a fault that would repeat, the pending signal comes first all the same.
    ::syscall(SYS_tgkill, ::getpid(), ::gettid(), signal);
}

void restoreDefaults()
{
    for (int signal : kFaultSignals)
        setDefault(signal);
    setDefault(SIGABRT);
}

}  // namespace CrashSignals
}  // namespace platform
