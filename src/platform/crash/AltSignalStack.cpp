/*
 * Registers a mapped block as the calling thread's signal stack and undoes that on destruction,
 * which must happen on the same thread because sigaltstack acts on its caller.
 */
#include "platform/crash/AltSignalStack.h"

#include <memory>

namespace platform {

AltSignalStack::AltSignalStack(std::size_t size) : memory(size, true)
{
    if (!memory.isValid())
        return;
    stack_t stack{};
    stack.ss_sp = memory.data();
    stack.ss_size = memory.size();
    stack.ss_flags = 0;
    active = ::sigaltstack(&stack, &previous) == 0;
}

AltSignalStack::~AltSignalStack()
{
    if (!active)
        return;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0)
        return;
    // Still running on it (a handler that ends the thread): the memory must stay.
    if ((current.ss_flags & SS_ONSTACK) != 0) {
        memory.abandon();
        return;
    }
    // A stack that someone else has set since stays in place. The memory member is destroyed after
    // this body, once the kernel no longer uses it.
    if (current.ss_sp == memory.data())
        ::sigaltstack(&previous, nullptr);
}

bool AltSignalStack::setUpForCurrentThread(std::size_t size)
{
    thread_local std::unique_ptr<AltSignalStack> threadStack;
    if (threadStack && threadStack->isActive())
        return true;
    // Also reached after a failed attempt: the inactive object is replaced, and its destructor
    // changes nothing.
    threadStack = std::make_unique<AltSignalStack>(size);
    return threadStack->isActive();
}

}  // namespace platform
