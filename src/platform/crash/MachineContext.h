#pragma once

#include <cstdint>

namespace platform {

// Reads the few registers the crash report needs from the machine context that the kernel
// hands to a signal handler (its third argument). Zero where the processor is not known.
namespace MachineContext {

// How a faulting access touched memory, with the values of the Windows access-violation
// record's first information word.
enum class AccessKind : std::uint32_t { Read = 0, Write = 1, Execute = 8 };

std::uintptr_t programCounter(const void* context);
std::uintptr_t stackPointer(const void* context);
// Read when the processor does not say.
AccessKind faultAccess(const void* context);

}  // namespace MachineContext

}  // namespace platform
