/*
 * Reads /proc/self/status into the object's buffer and searches that text once per counter,
 * turning kilobytes into bytes. The buffer belongs to the object, so two threads must not read
 * through the same one at once.
 */
#include "platform/crash/ProcStatusMemory.h"

#include "platform/process/DescriptorIo.h"
#include "platform/process/FileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr std::uint64_t kBytesPerKilobyte = 1024;

// The value of "Name:   1234 kB" in bytes; false when the line is missing.
bool findKilobytes(const char* text, const char* name, std::uint64_t& bytes)
{
    const std::size_t nameLength = std::strlen(name);
    for (const char* line = text; *line != '\0';) {
        // The name is compared at the start of a line only and includes its colon, so a longer
        // name with the same beginning does not match.
        if (std::strncmp(line, name, nameLength) == 0) {
            const char* c = line + nameLength;
            while (*c == ' ' || *c == '\t')
                ++c;
            std::uint64_t value = 0;
            bool digits = false;
            for (; *c >= '0' && *c <= '9'; ++c) {
                value = value * 10 + static_cast<std::uint64_t>(*c - '0');
                digits = true;
            }
            // "VmRSS:   1234 kB" gives 1234 * 1024 = 1263616. A name without digits behind it
            // stores 0 and counts as missing.
            bytes = value * kBytesPerKilobyte;
            return digits;
        }
        const char* end = std::strchr(line, '\n');
        if (end == nullptr)
            break;
        line = end + 1;
    }
    return false;
}

}  // namespace

int ProcStatusMemory::readCounters(MemoryCounters& counters)
{
    const FileDescriptor file(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (!file.isValid())
        return errno;
    std::size_t filled = 0;
    // One byte is held back for the terminator that the text search relies on.
    if (const int error = DescriptorIo::readFull(file.get(), buffer, kBufferSize - 1, &filled))
        return error;
    buffer[filled] = '\0';
    // The search ends at the first missing line, so after ENODATA the counters before it have
    // already been overwritten.
    const bool found = findKilobytes(buffer, "VmRSS:", counters.workingSet) &&
                       findKilobytes(buffer, "VmHWM:", counters.peakWorkingSet) &&
                       findKilobytes(buffer, "VmSize:", counters.committed) &&
                       findKilobytes(buffer, "VmPeak:", counters.peakCommitted);
    return found ? 0 : ENODATA;
}

}  // namespace platform
