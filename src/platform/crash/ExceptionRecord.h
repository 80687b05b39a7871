#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>

namespace platform {

// The Windows exception codes a crash report names. A fatal signal is translated into one
// of them, so that reports read the same whatever system wrote them.
namespace ExceptionCode {
constexpr std::uint32_t DatatypeMisalignment = 0x80000002;
constexpr std::uint32_t Breakpoint = 0x80000003;
constexpr std::uint32_t SingleStep = 0x80000004;
constexpr std::uint32_t AccessViolation = 0xC0000005;
constexpr std::uint32_t InPageError = 0xC0000006;
constexpr std::uint32_t IllegalInstruction = 0xC000001D;
constexpr std::uint32_t NoncontinuableException = 0xC0000025;
constexpr std::uint32_t InvalidDisposition = 0xC0000026;
constexpr std::uint32_t ArrayBoundsExceeded = 0xC000008C;
constexpr std::uint32_t FltDenormalOperand = 0xC000008D;
constexpr std::uint32_t FltDivideByZero = 0xC000008E;
constexpr std::uint32_t FltInexactResult = 0xC000008F;
constexpr std::uint32_t FltInvalidOperation = 0xC0000090;
constexpr std::uint32_t FltOverflow = 0xC0000091;
constexpr std::uint32_t FltStackCheck = 0xC0000092;
constexpr std::uint32_t FltUnderflow = 0xC0000093;
constexpr std::uint32_t IntDivideByZero = 0xC0000094;
constexpr std::uint32_t IntOverflow = 0xC0000095;
constexpr std::uint32_t PrivInstruction = 0xC0000096;
constexpr std::uint32_t StackOverflow = 0xC00000FD;
}  // namespace ExceptionCode

// One exception record in the Windows layout: code, flags, the record it is nested in,
// the faulting instruction's address and up to 15 parameter words.
struct ExceptionRecord {
    static constexpr std::size_t kMaximumParameters = 15;

    std::uint32_t code = 0;
    std::uint32_t flags = 0;
    const ExceptionRecord* nested = nullptr;
    std::uintptr_t address = 0;
    std::uint32_t numberParameters = 0;
    std::uintptr_t information[kMaximumParameters] = {};
};

// What a crash handler hands to the report: the record (may be null) and the machine
// context of the faulting thread (the signal handler's third argument, may be null).
struct ExceptionPointers {
    const ExceptionRecord* record = nullptr;
    const void* context = nullptr;
};

// A fault this close to the stack pointer is taken for a stack overflow.
constexpr std::uintptr_t kStackOverflowReach = 64 * 1024;

// "EXCEPTION_ACCESS_VIOLATION" and the other names of the table; null for any other code.
const char* exceptionCodeName(std::uint32_t code);

// The record for a fatal signal: SIGSEGV an access violation (a stack overflow when the
// address is within stackOverflowReach of the stack pointer), SIGBUS a misalignment or an
// in-page error, SIGFPE the integer or floating-point code, SIGILL an illegal or privileged
// instruction, SIGTRAP a breakpoint or single step. Access faults carry two parameter
// words: the access kind (0 read, 1 write, 8 execute) and the faulting address.
ExceptionRecord exceptionRecordFromSignal(int signal, const siginfo_t* info, const void* context,
                                          std::uintptr_t stackOverflowReach = kStackOverflowReach);

}  // namespace platform
