#pragma once

#include "platform/crash/ModuleLister.h"

#include <cstddef>
#include <cstdint>

struct dl_phdr_info;

namespace platform {

// The modules from the dynamic loader's list (dl_iterate_phdr), each file's section table
// read with pread to tell where its symbols are. Buffers belong to the object.
class LoadedModuleLister : public ModuleLister {
public:
    // systemDebugFiles: a module without debug information of its own is named with its
    // separate debug file under the system's debug folder, when there is one; off, the
    // module's own symbols are named, as the symbolizer then reads them.
    explicit LoadedModuleLister(bool systemDebugFiles) : systemDebugFiles(systemDebugFiles) {}

    bool listModules(ModuleTable& table) override;
    std::uint64_t moduleSetSignature() const override;

private:
    static int onModule(dl_phdr_info* info, std::size_t size, void* self);
    void addModule(const dl_phdr_info& info);
    void probeSymbols(ModuleInfo& module);
    void findSeparateDebugFile(const dl_phdr_info& info, ModuleInfo& module);
    void readVersion(ModuleInfo& module);

    static constexpr std::size_t kPathSize = 4096;
    static constexpr std::size_t kSectionBufferSize = 64 * 1024;

    const bool systemDebugFiles;
    ModuleTable* table = nullptr;
    char pathBuffer[kPathSize];
    char linkBuffer[kPathSize];
    alignas(8) char sectionBuffer[kSectionBufferSize];
};

// The number and load addresses of the modules in the loader's list, folded together;
// never 0. No heap, no file access.
std::uint64_t loadedModuleSignature();

}  // namespace platform
