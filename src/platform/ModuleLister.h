#pragma once

#include "platform/ModuleTable.h"

namespace platform {

// Lists the modules loaded into the process. Runs before other threads are stopped (the
// system's module list has a lock that a stopped thread could hold), but without the heap.
class ModuleLister {
public:
    virtual ~ModuleLister() = default;

    // Replaces the table's content; false when the modules cannot be listed.
    virtual bool listModules(ModuleTable& table) = 0;
};

} // namespace platform
