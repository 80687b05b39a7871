/*
 * Picks the program counter, the stack pointer and the kind of memory access out of a signal
 * handler's context, for x86-64 and 64-bit ARM. Each function accepts null and then gives 0, or
 * Read for the access.
 */
#include "platform/crash/MachineContext.h"

#include <ucontext.h>

namespace platform {
namespace MachineContext {

namespace {

#if defined(__x86_64__)
// Page-fault error code bits (x86): the access was a write; it was an instruction fetch.
constexpr unsigned long kPageFaultWrite = 1UL << 1;
constexpr unsigned long kPageFaultInstructionFetch = 1UL << 4;
#endif

// The pointer must be the handler's third argument; the cast cannot check that.
const ucontext_t* asContext(const void* context)
{
    return static_cast<const ucontext_t*>(context);
}

}  // namespace

std::uintptr_t programCounter(const void* context)
{
    if (context == nullptr)
        return 0;
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(asContext(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(asContext(context)->uc_mcontext.pc);
#else
    return 0;
#endif
}

std::uintptr_t stackPointer(const void* context)
{
    if (context == nullptr)
        return 0;
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(asContext(context)->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(asContext(context)->uc_mcontext.sp);
#else
    return 0;
#endif
}

// On x86-64 the page-fault error code decides: 0x14 has bit 4 set and gives Execute, 0x6 has bit 1
// and gives Write, 0x4 gives Read. Elsewhere the answer is Read.
AccessKind faultAccess(const void* context)
{
    if (context == nullptr)
        return AccessKind::Read;
#if defined(__x86_64__)
    const auto error = static_cast<unsigned long>(asContext(context)->uc_mcontext.gregs[REG_ERR]);
    if ((error & kPageFaultInstructionFetch) != 0)
        return AccessKind::Execute;
    if ((error & kPageFaultWrite) != 0)
        return AccessKind::Write;
#endif
    return AccessKind::Read;
}

}  // namespace MachineContext
}  // namespace platform
