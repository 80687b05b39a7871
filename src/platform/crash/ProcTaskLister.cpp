/*
 * Walks the raw directory records of /proc/self/task and collects the names that are thread ids.
 * The kernel hands over the folder in portions: the outer loop fetches one portion after another
 * until an empty one, the inner loop steps through the records of each.
 */
#include "platform/crash/ProcTaskLister.h"

#include "platform/process/FileDescriptor.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

// The record layout getdents64 fills in (the kernel's struct linux_dirent64).
struct DirectoryEntry {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short recordLength;
    unsigned char type;
    // The name runs on past this one declared byte up to its terminator; recordLength covers all
    // of it.
    char name[1];
};

// A task folder's name is the thread id in decimal; anything else ("." and "..") is not.
bool parseThreadId(const char* name, std::uint32_t& id)
{
    if (name[0] == '\0')
        return false;
    std::uint64_t value = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + static_cast<std::uint64_t>(*c - '0');
        // Checked after each digit, so the value is at most 4294967295 before the next
        // multiplication by ten and cannot overflow 64 bits.
        if (value > UINT32_MAX)
            return false;
    }
    id = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace

int ProcTaskLister::listThreads(std::uint32_t* ids, int capacity)
{
    const FileDescriptor directory(::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.isValid())
        return -1;
    int count = 0;
    for (;;) {
        const long filled =
            ::syscall(SYS_getdents64, directory.get(), directoryBuffer, sizeof directoryBuffer);
        if (filled < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Zero bytes mark the end of the folder, the only way to a successful return.
        if (filled == 0)
            return count;
        for (long position = 0; position < filled;) {
            const auto* entry = reinterpret_cast<const DirectoryEntry*>(directoryBuffer + position);
            std::uint32_t id = 0;
            // Ids beyond the capacity are dropped while the reading goes on to the end, so the
            // result never exceeds the capacity.
            if (count < capacity && parseThreadId(entry->name, id))
                ids[count++] = id;
            // Records differ in length, so the next one is found through the length stored in this
            // one.
            position += entry->recordLength;
        }
    }
}

}  // namespace platform
