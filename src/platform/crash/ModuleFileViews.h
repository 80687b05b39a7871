#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct dl_phdr_info;

namespace platform {

// One line of /proc/<pid>/maps.
struct MapsEntry {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    bool writable = false;
    bool isPrivate = false;
    std::uint64_t offset = 0;
    unsigned deviceMajor = 0;
    unsigned deviceMinor = 0;
    std::uint64_t inode = 0;
};

// Parses the fields before the path; false for a line that does not fit the format.
bool parseMapsLine(const char* line, MapsEntry& entry);

// Gives back the pages of the views that code of the process mapped from the files of
// loaded modules apart from the modules' own segments: the views of debug and symbol
// sections through which libbacktrace reads a module, which it keeps mapped for later
// lookups. Such a view is found from outside the library: a read-only private mapping of
// a loaded module's file (same device and inode) whose file range lies outside every
// PT_LOAD segment of the module. Its pages are clean copies of the file, so
// madvise(MADV_DONTNEED) only unmaps them and a later read faults them in again from the
// page cache; writable mappings are never touched.
//
// Heap-free (read(2) into a buffer of the object, stat(2), dl_iterate_phdr and madvise),
// so it may run where the symbolizer reads, a report's fault handler included; one
// thread at a time per object.
class ModuleFileViews {
public:
    static constexpr int kMaxModules = 512;
    static constexpr int kMaxSegments = 8;
    static constexpr std::size_t kReadSize = 8192;
    static constexpr std::size_t kLineSize = 8192;

    // The bytes of the views whose pages were given back.
    std::size_t releasePages();

private:
    struct Segment {
        std::uint64_t begin;
        std::uint64_t end;
    };
    struct Module {
        std::uint64_t device;
        std::uint64_t inode;
        int segmentCount;
        Segment segments[kMaxSegments];
    };

    static int onModule(dl_phdr_info* info, std::size_t size, void* self);
    void addModule(const dl_phdr_info& info);
    std::size_t releaseLine(const char* line);
    const Module* moduleOf(const MapsEntry& entry) const;

    // Initialised, so that an object of static storage is one from the start (no guard
    // to take when it is first used in a fault handler).
    Module modules[kMaxModules]{};
    int moduleCount = 0;
    char readBuffer[kReadSize]{};
    char line[kLineSize]{};
};

}  // namespace platform
