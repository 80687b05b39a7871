/*
 * Owns one anonymous mapping, optionally with an inaccessible page at its low end. The whole
 * mapping and its usable part are tracked separately, because unmapping must cover the guard page
 * too. A failed construction leaves the object empty.
 */
#include "platform/crash/MappedMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

namespace platform {

namespace {

std::size_t pageSize()
{
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

// Rounds up to a multiple of unit, which must not be 0: 5000 with 4096 gives 8192.
std::size_t roundUp(std::size_t value, std::size_t unit)
{
    return (value + unit - 1) / unit * unit;
}

}  // namespace

MappedMemory::MappedMemory(std::size_t size, bool guardPageBelow)
{
    if (size == 0)
        return;
    const std::size_t page = pageSize();
    const std::size_t guard = guardPageBelow ? page : 0;
    // For 5000 bytes with a guard and 4096-byte pages, 12288 are mapped and the upper 8192 are
    // usable.
    const std::size_t total = roundUp(size, page) + guard;
    void* start =
        ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        return;
    if (guard != 0 && ::mprotect(start, guard, PROT_NONE) != 0) {
        ::munmap(start, total);
        return;
    }
    mapping = start;
    mappingSize = total;
    usable = static_cast<char*>(start) + guard;
    usableSize = total - guard;
}

MappedMemory::~MappedMemory()
{
    release();
}

// The source is emptied, so only one object unmaps the memory.
MappedMemory::MappedMemory(MappedMemory&& other) noexcept
    : mapping(std::exchange(other.mapping, nullptr)),
      mappingSize(std::exchange(other.mappingSize, 0)),
      usable(std::exchange(other.usable, nullptr)), usableSize(std::exchange(other.usableSize, 0))
{
}

MappedMemory& MappedMemory::operator=(MappedMemory&& other) noexcept
{
    // Moving an object onto itself would otherwise unmap its memory.
    if (this != &other) {
        release();
        mapping = std::exchange(other.mapping, nullptr);
        mappingSize = std::exchange(other.mappingSize, 0);
        usable = std::exchange(other.usable, nullptr);
        usableSize = std::exchange(other.usableSize, 0);
    }
    return *this;
}

void MappedMemory::abandon()
{
    mapping = nullptr;
    mappingSize = 0;
    usable = nullptr;
    usableSize = 0;
}

void MappedMemory::release()
{
    if (mapping != nullptr)
        ::munmap(mapping, mappingSize);
    abandon();
}

}  // namespace platform
