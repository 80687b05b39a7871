#pragma once

#include <cstddef>

namespace platform {

// Anonymous, private, read-write memory straight from the kernel (mmap), released with the
// object. Pages are only backed once touched, so large reserves made at start-up cost little;
// and the memory does not come from the heap, which a crash may have damaged.
// An optional guard page below the usable range turns an overrun downwards into a fault.
class MappedMemory {
public:
    MappedMemory() = default;
    explicit MappedMemory(std::size_t size, bool guardPageBelow = false);
    ~MappedMemory();
    MappedMemory(MappedMemory&& other) noexcept;
    MappedMemory& operator=(MappedMemory&& other) noexcept;
    MappedMemory(const MappedMemory&) = delete;
    MappedMemory& operator=(const MappedMemory&) = delete;

    bool isValid() const { return usable != nullptr; }
    void* data() const { return usable; }
    std::size_t size() const { return usableSize; }
    // Forgets the memory without unmapping it, for memory that may still be in use.
    void abandon();

private:
    void release();

    void* mapping = nullptr;
    std::size_t mappingSize = 0;
    void* usable = nullptr;
    std::size_t usableSize = 0;
};

}  // namespace platform
