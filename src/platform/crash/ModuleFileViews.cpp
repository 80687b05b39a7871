/*
 * Gives back the memory of read-only, private mappings of module files that are not part of the
 * loaded image, such as a file mapped a second time to read its symbols. releasePages first
 * records each module's file identity and the file ranges the loader mapped, then reads
 * /proc/self/maps line by line. releaseLine compares each mapping with those records and drops the
 * pages only when the mapping touches none of the loaded ranges. The module list and the buffers
 * are members, so calls on one object must not overlap.
 */
#include "platform/crash/ModuleFileViews.h"

#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// Returns the position after the last digit, or null when there is none: "1f-" gives 31 and points
// at '-'. Only lower-case digits are taken, as the maps file writes them.
const char* parseHex(const char* text, std::uint64_t& value)
{
    value = 0;
    const char* start = text;
    for (;; ++text) {
        const char c = *text;
        if (c >= '0' && c <= '9')
            value = value * 16 + static_cast<std::uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + static_cast<std::uint64_t>(c - 'a' + 10);
        else
            break;
    }
    return text == start ? nullptr : text;
}

const char* parseDecimal(const char* text, std::uint64_t& value)
{
    value = 0;
    const char* start = text;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10 + static_cast<std::uint64_t>(*text - '0');
    return text == start ? nullptr : text;
}

// Takes null and passes it on, so a failed number before it fails the whole step.
const char* expect(const char* text, char c)
{
    return text != nullptr && *text == c ? text + 1 : nullptr;
}

// Puts the two numbers into the form of st_dev, so that they can be compared with what stat
// reports.
std::uint64_t deviceNumber(unsigned major, unsigned minor)
{
    return static_cast<std::uint64_t>(makedev(major, minor));
}

}  // namespace

// "7f12a0000000-7f12a0021000 r--p 001b7000 fe:01 1234567    /path"
bool parseMapsLine(const char* line, MapsEntry& entry)
{
    // The sample line gives offset 0x1b7000, device 254:1 and inode 1234567: the device is in
    // hexadecimal, the inode in decimal. Some fields of entry are written before the last check,
    // so it is only usable when the result is true.
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    const char* at = expect(parseHex(line, start), '-');
    at = at != nullptr ? expect(parseHex(at, end), ' ') : nullptr;
    // Tests the four permission characters from left to right, so a line that ends early is not
    // read past its terminator.
    if (at == nullptr || at[0] == '\0' || at[1] == '\0' || at[2] == '\0' || at[3] == '\0')
        return false;
    entry.writable = at[1] == 'w';
    entry.isPrivate = at[3] == 'p';
    at = expect(at + 4, ' ');
    at = at != nullptr ? expect(parseHex(at, entry.offset), ' ') : nullptr;
    at = at != nullptr ? expect(parseHex(at, major), ':') : nullptr;
    at = at != nullptr ? expect(parseHex(at, minor), ' ') : nullptr;
    at = at != nullptr ? parseDecimal(at, entry.inode) : nullptr;
    if (at == nullptr || (*at != ' ' && *at != '\0' && *at != '\n') || end < start)
        return false;
    entry.start = static_cast<std::uintptr_t>(start);
    entry.end = static_cast<std::uintptr_t>(end);
    entry.deviceMajor = static_cast<unsigned>(major);
    entry.deviceMinor = static_cast<unsigned>(minor);
    return true;
}

int ModuleFileViews::onModule(dl_phdr_info* info, std::size_t, void* self)
{
    static_cast<ModuleFileViews*>(self)->addModule(*info);
    return 0;
}

void ModuleFileViews::addModule(const dl_phdr_info& info)
{
    // Modules past the limit are not recorded, so moduleOf does not find them and their mappings
    // are left alone.
    if (moduleCount == kMaxModules)
        return;
    // The executable has no name in the loader's list.
    const char* path =
        info.dlpi_name != nullptr && info.dlpi_name[0] != '\0' ? info.dlpi_name : "/proc/self/exe";
    struct stat status {};
    // An entry with no file behind it, such as the kernel's vDSO, is skipped here.
    if (::stat(path, &status) != 0)
        return;
    Module& module = modules[moduleCount];
    module.device = static_cast<std::uint64_t>(status.st_dev);
    module.inode = static_cast<std::uint64_t>(status.st_ino);
    module.segmentCount = 0;
    // With 4096-byte pages this clears the low 12 bits: a segment at file offset 0x2d40 is
    // recorded from 0x2000 on.
    const std::uint64_t pageMask = ~static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE) - 1);
    for (int i = 0; i < info.dlpi_phnum && module.segmentCount < kMaxSegments; ++i) {
        const ElfW(Phdr)& header = info.dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        // The loader maps whole pages from the segment's page on.
        module.segments[module.segmentCount++] = {header.p_offset & pageMask,
                                                  header.p_offset + header.p_filesz};
    }
    // Counted only once its slot is filled.
    ++moduleCount;
}

// Compares device and inode instead of paths, since one file can be reached through several names.
// An inode number is unique only within its device, so both must match.
const ModuleFileViews::Module* ModuleFileViews::moduleOf(const MapsEntry& entry) const
{
    const std::uint64_t device = deviceNumber(entry.deviceMajor, entry.deviceMinor);
    for (int i = 0; i < moduleCount; ++i) {
        if (modules[i].inode == entry.inode && modules[i].device == device)
            return &modules[i];
    }
    return nullptr;
}

std::size_t ModuleFileViews::releaseLine(const char* text)
{
    MapsEntry entry;
    // Inode 0 means no file. Writable private pages may hold changes that exist nowhere else, and
    // dropping them would lose the data.
    if (!parseMapsLine(text, entry) || entry.inode == 0 || entry.writable || !entry.isPrivate)
        return 0;
    const Module* module = moduleOf(entry);
    if (module == nullptr)
        return 0;
    const std::uint64_t begin = entry.offset;
    const std::uint64_t end = entry.offset + (entry.end - entry.start);
    // Both ranges exclude their end. With a segment at 0x1000 to 0x3200, a mapping of 0x3000 to
    // 0x5000 overlaps and is kept, while 0x4000 to 0x6000 can be dropped. This also protects
    // loaded pages that were relocated and then made read-only.
    for (int i = 0; i < module->segmentCount; ++i) {
        if (begin < module->segments[i].end && module->segments[i].begin < end)
            return 0;
    }
    const std::size_t length = entry.end - entry.start;
    // The mapping itself stays valid: the next access reads the page from the file again.
    if (::madvise(reinterpret_cast<void*>(entry.start), length, MADV_DONTNEED) != 0)
        return 0;
    // The length of the mapping, not the number of bytes that were in memory.
    return length;
}

std::size_t ModuleFileViews::releasePages()
{
    // Rebuilt on each call, as modules may have been loaded or unloaded since the last one.
    moduleCount = 0;
    dl_iterate_phdr(onModule, this);
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return 0;
    std::size_t released = 0;
    std::size_t used = 0;
    bool overlong = false;  // the rest of a line longer than the buffer is skipped
    for (;;) {
        const ssize_t got = ::read(maps, readBuffer, sizeof readBuffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // A line may be split between two reads; line and used carry its beginning over to the
        // next block.
        for (ssize_t i = 0; i < got; ++i) {
            const char c = readBuffer[i];
            if (c == '\n') {
                line[used] = '\0';
                // An overlong line is dropped whole, without a call to releaseLine.
                if (!overlong)
                    released += releaseLine(line);
                used = 0;
                overlong = false;
            } else if (used + 1 < sizeof line) {
                line[used++] = c;
            } else {
                overlong = true;
            }
        }
    }
    ::close(maps);
    return released;
}

}  // namespace platform
