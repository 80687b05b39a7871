#pragma once

#include <signal.h>

namespace tqtest {

// Sets the process's action for one signal for the life of the object and then puts back
// the one that was there before: `handler` (a function, SIG_IGN or SIG_DFL) with no
// other signal blocked while it runs and `flags` as sigaction takes them (without
// SA_RESTART a call blocked when the signal comes returns what it did so far, or EINTR).
class ScopedSignalAction {
public:
    ScopedSignalAction(int signal, void (*handler)(int), int flags = 0);
    ~ScopedSignalAction();
    ScopedSignalAction(const ScopedSignalAction&) = delete;
    ScopedSignalAction& operator=(const ScopedSignalAction&) = delete;

private:
    int m_signal;
    struct sigaction m_previous {};
};

}  // namespace tqtest
