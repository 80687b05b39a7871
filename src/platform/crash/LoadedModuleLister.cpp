/*
 * Fills a ModuleTable from the dynamic loader's list, with address range, path, symbol kind and
 * version for each module. listModules sets the shared table pointer and walks the list; onModule
 * passes each entry to addModule, which runs the probing steps in a fixed order. The path, link
 * and section buffers are members reused for each module, so one object must not list from two
 * threads at once. loadedModuleSignature walks the same list but only folds the load addresses
 * into a number, a cheap way to notice that the set has changed.
 */
#include "platform/crash/LoadedModuleLister.h"

#include "platform/crash/TextBuilder.h"
#include "platform/process/DescriptorIo.h"
#include "platform/process/FileDescriptor.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr int kMinimumVersionParts = 2;
// Where Debian's debug packages put the debug information of a file, by its build id.
constexpr const char* kBuildIdFolder = "/usr/lib/debug/.build-id/";
constexpr char kHexDigits[] = "0123456789abcdef";

// The whole of `size` bytes from `offset` on, or false (a file shorter than the headers
// say is no ELF file).
bool readExactly(int fd, void* buffer, std::size_t size, off_t offset)
{
    std::size_t got = 0;
    return DescriptorIo::readFullAt(fd, buffer, size, offset, &got) == 0 && got == size;
}

// The result points into path and lives only as long as it does. "/usr/lib/libz.so.1" gives
// "libz.so.1"; a path without a slash is returned whole.
const char* fileName(const char* path)
{
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '/')
            name = c + 1;
    }
    return name;
}

// "libQt6Core.so.6.4.2" gives 6.4.2.0; a name without at least two numbers after ".so."
// (libc.so.6 only names its interface) gives nothing.
bool parseSoVersion(const char* name, int (&version)[4])
{
    const char* marker = std::strstr(name, ".so.");
    if (marker == nullptr)
        return false;
    int parts = 0;
    // -1 means that no digit has been read since the last dot, which is how an empty part, as in
    // ".so.1..2" or a trailing dot, is told from a real 0.
    int value = -1;
    for (const char* c = marker + 4;; ++c) {
        if (*c >= '0' && *c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (*c - '0');
            continue;
        }
        // A part must have digits and end at a dot or at the end of the name, so
        // "libx.so.1.2-beta" gives no version.
        if (value < 0 || (*c != '.' && *c != '\0'))
            return false;
        // Parts after the fourth are checked and counted but not stored.
        if (parts < 4)
            version[parts] = value;
        ++parts;
        value = -1;
        if (*c == '\0')
            break;
    }
    for (int i = parts; i < 4; ++i)
        version[i] = 0;
    return parts >= kMinimumVersionParts;
}

}  // namespace

std::uint64_t loadedModuleSignature()
{
    std::uint64_t signature = 1;
    dl_iterate_phdr(
        [](dl_phdr_info* module, std::size_t, void* data) {
            auto& folded = *static_cast<std::uint64_t*>(data);
            // Multiplying before adding makes the order of the modules count as well as their
            // addresses. The 1 added lets a module at load address 0 change the result by more
            // than the multiplication.
            folded = folded * 1099511628211ull + static_cast<std::uint64_t>(module->dlpi_addr) + 1;
            return 0;
        },
        &signature);
    return signature == 0 ? 1 : signature;
}

std::uint64_t LoadedModuleLister::moduleSetSignature() const
{
    return loadedModuleSignature();
}

// Replaces what the table held before. The table pointer is set only while the loader's list is
// walked, as addModule writes through it. False means that not one module was recorded.
bool LoadedModuleLister::listModules(ModuleTable& modules)
{
    modules.clear();
    table = &modules;
    dl_iterate_phdr(onModule, this);
    table = nullptr;
    return modules.size() > 0;
}

int LoadedModuleLister::onModule(dl_phdr_info* info, std::size_t, void* self)
{
    static_cast<LoadedModuleLister*>(self)->addModule(*info);
    // A result other than 0 would make dl_iterate_phdr stop at this module.
    return 0;
}

void LoadedModuleLister::addModule(const dl_phdr_info& info)
{
    ModuleInfo* module = table->add();
    // A module the table has no entry for is left out, and the walk goes on.
    if (module == nullptr)
        return;
    // The extreme start values let the first PT_LOAD segment set both bounds. Segments at offsets
    // 0 (0x1000 bytes) and 0x3000 (0x500 bytes) give a size of 0x3500, gaps included.
    std::uintptr_t low = UINTPTR_MAX;
    std::uintptr_t high = 0;
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info.dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        const std::uintptr_t start = info.dlpi_addr + header.p_vaddr;
        if (start < low)
            low = start;
        if (start + header.p_memsz > high)
            high = start + header.p_memsz;
    }
    // Without a PT_LOAD segment low is untouched, so the base falls back to the load address and
    // the size to 0.
    module->base = low == UINTPTR_MAX ? info.dlpi_addr : low;
    module->size = high > module->base ? high - module->base : 0;
    // This differs from base when the first segment is linked at an address other than 0: an
    // executable linked at 0x400000 and loaded there has bias 0 and base 0x400000.
    module->loadBias = info.dlpi_addr;

    const char* path = info.dlpi_name;
    if (path == nullptr || path[0] == '\0') {
        // The executable itself has no name in the loader's list.
        const ssize_t length = ::readlink("/proc/self/exe", pathBuffer, kPathSize - 1);
        // readlink does not terminate its result, and returns -1 on failure, which here becomes an
        // empty path.
        pathBuffer[length > 0 ? length : 0] = '\0';
        path = pathBuffer;
    }
    // pathBuffer is used again by findSeparateDebugFile, so from here on the path is the one keep
    // returned, and the name points into that.
    module->path = table->keep(path);
    module->name = fileName(module->path);
    // Must come before the test below, which reads the symbolType it sets.
    probeSymbols(*module);
    if (systemDebugFiles && std::strcmp(module->symbolType, "DWARF") != 0)
        findSeparateDebugFile(info, *module);
    readVersion(*module);
}

// Looks for the module's GNU build id and, when a readable debug file exists under that id, names
// it as the symbol file. Otherwise the findings of probeSymbols stand.
void LoadedModuleLister::findSeparateDebugFile(const dl_phdr_info& info, ModuleInfo& module)
{
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info.dlpi_phdr[i];
        if (header.p_type != PT_NOTE)
            continue;
        // The notes are mapped with the module: walk them in memory.
        const auto* note = reinterpret_cast<const unsigned char*>(info.dlpi_addr + header.p_vaddr);
        const unsigned char* end = note + header.p_memsz;
        while (note + sizeof(ElfW(Nhdr)) <= end) {
            const auto* entry = reinterpret_cast<const ElfW(Nhdr)*>(note);
            const unsigned char* name = note + sizeof(ElfW(Nhdr));
            // Name and descriptor are each padded to 4 bytes. With a 4-byte name and a 20-byte id,
            // the next note starts 12 + 4 + 20 = 36 bytes on.
            const unsigned char* descriptor = name + ((entry->n_namesz + 3) & ~3U);
            const unsigned char* next = descriptor + ((entry->n_descsz + 3) & ~3U);
            // Checked before name or descriptor is read, so that a note reaching past its segment
            // is not followed.
            if (next > end)
                break;
            // The name length of 4 counts the terminating zero of "GNU". Two id bytes are the
            // least that fill both the folder and the file name.
            if (entry->n_type == NT_GNU_BUILD_ID && entry->n_namesz == 4 &&
                std::memcmp(name, "GNU", 4) == 0 && entry->n_descsz >= 2) {
                // The first id byte names the folder and the rest the file: bytes ab cd ef give
                // "ab/cdef.debug".
                TextBuilder path(pathBuffer, kPathSize);
                path.append(kBuildIdFolder);
                path.append(kHexDigits[descriptor[0] >> 4])
                    .append(kHexDigits[descriptor[0] & 0xF])
                    .append('/');
                for (unsigned j = 1; j < entry->n_descsz; ++j)
                    path.append(kHexDigits[descriptor[j] >> 4])
                        .append(kHexDigits[descriptor[j] & 0xF]);
                path.append(".debug");
                if (!path.truncated() && ::access(path.text(), R_OK) == 0) {
                    module.symbolType = "DWARF";
                    module.symbolFile = table->keep(path.text());
                }
                // The first build id settles the search, whether or not its debug file was found.
                return;
            }
            note = next;
        }
    }
}

// Reads the section headers and their names from the file and records the richest kind of symbols
// found. An errno value in result tells why the file could not be examined; "-nosymbols-" then
// stays as the type.
void LoadedModuleLister::probeSymbols(ModuleInfo& module)
{
    module.symbolType = "-nosymbols-";
    const FileDescriptor file(::open(module.path, O_RDONLY | O_CLOEXEC));
    if (!file.isValid()) {
        module.result = errno;
        return;
    }
    ElfW(Ehdr) header;
    // The entry size must match because the table is read below as an array of ElfW(Shdr).
    if (!readExactly(file.get(), &header, sizeof header, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_shentsize != sizeof(ElfW(Shdr))) {
        module.result = ENOEXEC;
        return;
    }
    const std::size_t tableSize = static_cast<std::size_t>(header.e_shnum) * sizeof(ElfW(Shdr));
    // The first test also rejects a file with no sections (0 >= 0). The table may take half the
    // buffer, 512 headers of 64 bytes, which leaves the other half for names.
    if (header.e_shstrndx >= header.e_shnum || tableSize > kSectionBufferSize / 2 ||
        !readExactly(file.get(), sectionBuffer, tableSize, static_cast<off_t>(header.e_shoff))) {
        module.result = ENOEXEC;
        return;
    }
    const auto* sections = reinterpret_cast<const ElfW(Shdr)*>(sectionBuffer);
    const ElfW(Shdr)& names = sections[header.e_shstrndx];
    char* nameTable = sectionBuffer + tableSize;
    // A longer name table is cut to the space left, less one byte for the terminator that strcmp
    // relies on.
    const std::size_t nameSize = names.sh_size < kSectionBufferSize - tableSize - 1
                                     ? names.sh_size
                                     : kSectionBufferSize - tableSize - 1;
    if (!readExactly(file.get(), nameTable, nameSize, static_cast<off_t>(names.sh_offset))) {
        module.result = ENOEXEC;
        return;
    }
    nameTable[nameSize] = '\0';
    bool debugInfo = false;
    bool symbolTable = false;
    bool dynamicSymbols = false;
    for (int i = 0; i < header.e_shnum; ++i) {
        // Such a name lies outside the part that was read, so the section is passed over.
        if (sections[i].sh_name >= nameSize)
            continue;
        const char* name = nameTable + sections[i].sh_name;
        debugInfo = debugInfo || std::strcmp(name, ".debug_info") == 0;
        symbolTable = symbolTable || sections[i].sh_type == SHT_SYMTAB;
        dynamicSymbols = dynamicSymbols || sections[i].sh_type == SHT_DYNSYM;
    }
    // 0 means that the file was examined, even if no symbols turned up.
    module.result = 0;
    if (debugInfo) {
        module.symbolType = "DWARF";
        module.symbolFile = module.path;
    } else if (symbolTable) {
        module.symbolType = "ELF";
    } else if (dynamicSymbols) {
        module.symbolType = "-exported-";
    }
}

// libQt6Core.so.6, a link to libQt6Core.so.6.4.2, gets its version from the link's target. When
// the path is no link, readlink fails and the module's own name is parsed.
void LoadedModuleLister::readVersion(ModuleInfo& module)
{
    // A library is usually reached through its interface name, a link to the versioned file.
    const ssize_t length = ::readlink(module.path, linkBuffer, kPathSize - 1);
    const char* name = module.name;
    if (length > 0) {
        linkBuffer[length] = '\0';
        name = fileName(linkBuffer);
    }
    module.hasVersion = parseSoVersion(name, module.version);
}

}  // namespace platform
