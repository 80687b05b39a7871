#pragma once

#include "platform/crash/ModuleTable.h"

#include <cstdint>

namespace platform {

// Lists the modules loaded into the process. Runs before other threads are stopped (the
// system's module list has a lock that a stopped thread could hold), but without the heap.
class ModuleLister {
public:
    virtual ~ModuleLister() = default;

    // Replaces the table's content; false when the modules cannot be listed.
    virtual bool listModules(ModuleTable& table) = 0;
    // Tells sets of modules apart: the same value while the same modules are loaded, so
    // that a table listed earlier can be kept. 0: unknown, list again every time.
    virtual std::uint64_t moduleSetSignature() const { return 0; }
};

}  // namespace platform
