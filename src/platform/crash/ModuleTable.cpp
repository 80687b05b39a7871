/*
 * Fills two fixed arrays front to back and searches the modules one by one. Clearing resets just
 * the two counters, so entries and texts handed out earlier are overwritten by the next filling
 * and must not be used after it.
 */
#include "platform/crash/ModuleTable.h"

namespace platform {

void ModuleTable::clear()
{
    count = 0;
    poolUsed = 0;
}

ModuleInfo* ModuleTable::add()
{
    if (count == kCapacity)
        return nullptr;
    modules[count] = ModuleInfo{};
    return &modules[count++];
}

const char* ModuleTable::keep(const char* text)
{
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    // The extra byte is the terminator. A refused text leaves poolUsed alone, so a shorter one may
    // still fit later.
    if (poolUsed + length + 1 > kTextPoolSize)
        return "";
    char* copy = pool + poolUsed;
    for (std::size_t i = 0; i < length; ++i)
        copy[i] = text[i];
    copy[length] = '\0';
    poolUsed += length + 1;
    return copy;
}

const ModuleInfo* ModuleTable::find(std::uintptr_t address) const
{
    for (int i = 0; i < count; ++i) {
        const ModuleInfo& module = modules[i];
        // Comparing the distance avoids an overflow of base + size. The end is exclusive: base
        // 0x1000 with size 0x200 holds 0x11ff but not 0x1200.
        if (address >= module.base && address - module.base < module.size)
            return &module;
    }
    return nullptr;
}

}  // namespace platform
