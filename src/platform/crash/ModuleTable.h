#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// One loaded module (the executable, a shared library, the vDSO) as a crash report lists it.
struct ModuleInfo {
    const char* path = "";  // image path
    const char* name = "";  // its file name
    std::uintptr_t base = 0;  // lowest mapped address
    std::uintptr_t loadBias = 0;  // what was added to the file's addresses when it was mapped
    std::size_t size = 0;  // from the lowest to the highest mapped address
    int result = 0;  // 0, or the errno of reading the file's symbol tables
    const char* symbolType = "";  // "DWARF", "ELF" (symbol table only), "-exported-", "-nosymbols-"
    const char* symbolFile = "";  // the file holding the debug information, or ""
    bool hasVersion = false;  // the file name carries a version (libQt6Core.so.6.4.2)
    int version[4] = {};
};

// The loaded modules in fixed storage: the report fills it without the heap.
class ModuleTable {
public:
    static constexpr int kCapacity = 512;
    static constexpr std::size_t kTextPoolSize = 96 * 1024;

    void clear();
    // A new entry, or null when the table is full.
    ModuleInfo* add();
    // A copy of text in the table's own pool ("" when the pool is full).
    const char* keep(const char* text);

    int size() const { return count; }
    const ModuleInfo& at(int index) const { return modules[index]; }
    // The module whose mapped range holds the address, or null.
    const ModuleInfo* find(std::uintptr_t address) const;

private:
    ModuleInfo modules[kCapacity];
    int count = 0;
    char pool[kTextPoolSize];
    std::size_t poolUsed = 0;
};

}  // namespace platform
