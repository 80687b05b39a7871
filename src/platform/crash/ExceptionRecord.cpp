/*
 * Turns a fatal signal into a Windows-style exception record and gives the text name of an
 * exception code. exceptionRecordFromSignal first fixes the instruction address from the machine
 * context, then hands the record to one helper per signal, which picks the code and, for memory
 * faults, the two parameter words. The helpers read siginfo_t through two small accessors that
 * turn a null pointer into 0. Nothing here keeps state between calls: the record is built in a
 * local and returned by value.
 */
#include "platform/crash/ExceptionRecord.h"

#include "platform/crash/MachineContext.h"

namespace platform {

namespace {

struct NamedCode {
    std::uint32_t code;
    const char* name;
};

// Searched from the front by exceptionCodeName. A code added to ExceptionCode needs a row here, or
// the lookup returns null for it.
constexpr NamedCode kNames[] = {
    {ExceptionCode::DatatypeMisalignment, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {ExceptionCode::Breakpoint, "EXCEPTION_BREAKPOINT"},
    {ExceptionCode::SingleStep, "EXCEPTION_SINGLE_STEP"},
    {ExceptionCode::AccessViolation, "EXCEPTION_ACCESS_VIOLATION"},
    {ExceptionCode::InPageError, "EXCEPTION_IN_PAGE_ERROR"},
    {ExceptionCode::IllegalInstruction, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {ExceptionCode::NoncontinuableException, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {ExceptionCode::InvalidDisposition, "EXCEPTION_INVALID_DISPOSITION"},
    {ExceptionCode::ArrayBoundsExceeded, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {ExceptionCode::FltDenormalOperand, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {ExceptionCode::FltDivideByZero, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {ExceptionCode::FltInexactResult, "EXCEPTION_FLT_INEXACT_RESULT"},
    {ExceptionCode::FltInvalidOperation, "EXCEPTION_FLT_INVALID_OPERATION"},
    {ExceptionCode::FltOverflow, "EXCEPTION_FLT_OVERFLOW"},
    {ExceptionCode::FltStackCheck, "EXCEPTION_FLT_STACK_CHECK"},
    {ExceptionCode::FltUnderflow, "EXCEPTION_FLT_UNDERFLOW"},
    {ExceptionCode::IntDivideByZero, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {ExceptionCode::IntOverflow, "EXCEPTION_INT_OVERFLOW"},
    {ExceptionCode::PrivInstruction, "EXCEPTION_PRIV_INSTRUCTION"},
    {ExceptionCode::StackOverflow, "EXCEPTION_STACK_OVERFLOW"},
};

std::uintptr_t faultAddress(const siginfo_t* info)
{
    return info != nullptr ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
}

// With a null info the result is 0, which matches none of the specific cases below, so each caller
// falls through to its general code.
int signalCode(const siginfo_t* info)
{
    return info != nullptr ? info->si_code : 0;
}

// The order is fixed by the Windows access-violation record: kind first, address second. A write
// to 0x10 gives information {1, 0x10}; the other words stay 0.
void setAccessParameters(ExceptionRecord& record, MachineContext::AccessKind kind,
                         std::uintptr_t address)
{
    record.numberParameters = 2;
    record.information[0] = static_cast<std::uintptr_t>(kind);
    record.information[1] = address;
}

// Tells whether the address lies within reach bytes of the stack pointer, on either side, the
// limit included. With a stack pointer of 0x20000 and a reach of 0x10000, 0x10000 is near and
// 0xFFFF is not.
bool nearStackPointer(std::uintptr_t address, std::uintptr_t stackPointer, std::uintptr_t reach)
{
    // Zero means the stack pointer is unknown. Without this test a null dereference would be at
    // distance 0 and pass for a stack overflow.
    if (stackPointer == 0)
        return false;
    // The smaller value is taken from the larger because the type is unsigned: the other way round
    // the difference would wrap to a huge number.
    const std::uintptr_t distance =
        address > stackPointer ? address - stackPointer : stackPointer - address;
    return distance <= reach;
}

std::uint32_t floatingPointCode(int code)
{
    switch (code) {
    case FPE_INTDIV: return ExceptionCode::IntDivideByZero;
    case FPE_INTOVF: return ExceptionCode::IntOverflow;
    case FPE_FLTDIV: return ExceptionCode::FltDivideByZero;
    case FPE_FLTOVF: return ExceptionCode::FltOverflow;
    case FPE_FLTUND: return ExceptionCode::FltUnderflow;
    case FPE_FLTRES: return ExceptionCode::FltInexactResult;
    case FPE_FLTSUB: return ExceptionCode::ArrayBoundsExceeded;
    // Takes FPE_FLTINV as well as any code not listed, including the 0 of a null info.
    default: return ExceptionCode::FltInvalidOperation;
    }
}

void fillSegmentationFault(ExceptionRecord& record, const siginfo_t* info, const void* context,
                           std::uintptr_t reach)
{
    const std::uintptr_t address = faultAddress(info);
    // With SI_KERNEL the kernel reports no usable fault address, so its distance from the stack
    // pointer would mean nothing and the fault stays an access violation.
    const bool overflow = signalCode(info) != SI_KERNEL &&
                          nearStackPointer(address, MachineContext::stackPointer(context), reach);
    record.code = overflow ? ExceptionCode::StackOverflow : ExceptionCode::AccessViolation;
    setAccessParameters(record, MachineContext::faultAccess(context), address);
}

void fillBusError(ExceptionRecord& record, const siginfo_t* info, const void* context)
{
    // A misaligned access leaves numberParameters at 0; only the in-page error below carries the
    // access kind and address.
    if (signalCode(info) == BUS_ADRALN) {
        record.code = ExceptionCode::DatatypeMisalignment;
        return;
    }
    record.code = ExceptionCode::InPageError;
    setAccessParameters(record, MachineContext::faultAccess(context), faultAddress(info));
}

// Needs record.address set beforehand, since the breakpoint case may move it: an int3 at 0x401000
// arrives with 0x401001 and is recorded as 0x401000. A trap with another code keeps its address.
void fillTrap(ExceptionRecord& record, const siginfo_t* info)
{
    const int code = signalCode(info);
    if (code == TRAP_TRACE) {
        record.code = ExceptionCode::SingleStep;
        return;
    }
    record.code = ExceptionCode::Breakpoint;
#if defined(__x86_64__)
    // int3 leaves the program counter behind the one-byte instruction; Windows names the
    // breakpoint instruction itself.
    if (code == SI_KERNEL && record.address != 0)
        --record.address;
#endif
}

}  // namespace

const char* exceptionCodeName(std::uint32_t code)
{
    for (const NamedCode& entry : kNames) {
        if (entry.code == code)
            return entry.name;
    }
    return nullptr;
}

ExceptionRecord exceptionRecordFromSignal(int signal, const siginfo_t* info, const void* context,
                                          std::uintptr_t stackOverflowReach)
{
    ExceptionRecord record;
    record.address = MachineContext::programCounter(context);
    // Without a context, or on a processor MachineContext does not know, the signal's own address
    // is the best one left. It must be settled before the switch, because fillTrap adjusts it.
    if (record.address == 0)
        record.address = faultAddress(info);
    switch (signal) {
    case SIGSEGV: fillSegmentationFault(record, info, context, stackOverflowReach); break;
    case SIGBUS: fillBusError(record, info, context); break;
    case SIGFPE: record.code = floatingPointCode(signalCode(info)); break;
    case SIGILL: {
        const int code = signalCode(info);
        // The conditional binds more loosely than ||, so either privileged code selects
        // PrivInstruction and everything else is an illegal instruction.
        record.code = code == ILL_PRVOPC || code == ILL_PRVREG ? ExceptionCode::PrivInstruction
                                                               : ExceptionCode::IllegalInstruction;
        break;
    }
    case SIGTRAP: fillTrap(record, info); break;
    // Signals without a case of their own, SIGABRT among them, end up here.
    default: record.code = ExceptionCode::NoncontinuableException; break;
    }
    return record;
}

}  // namespace platform
