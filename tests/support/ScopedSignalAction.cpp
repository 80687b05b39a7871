/*
 * sigaction hands back the action it replaces, and the destructor installs that one again; nested
 * objects for one signal must therefore end in reverse order.
 */
#include "support/ScopedSignalAction.h"

namespace tqtest {

ScopedSignalAction::ScopedSignalAction(int signal, void (*handler)(int), int flags)
    : m_signal(signal)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    ::sigaction(m_signal, &action, &m_previous);
}

ScopedSignalAction::~ScopedSignalAction()
{
    ::sigaction(m_signal, &m_previous, nullptr);
}

}  // namespace tqtest
