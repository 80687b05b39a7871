#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace platform {

// Heap memory held back so that a failure for want of memory can still be told: once an
// allocation has failed nothing new can be had, and a message window needs memory of its
// own. The reserve is taken in blocks small enough that the C library serves them from
// its heap instead of mappings of their own; released, they stay in the heap as free
// space that the next allocations take. Taken again once memory can be had.
class MemoryReserve {
public:
    // Below the C library's smallest threshold for a mapping of its own.
    static constexpr std::size_t kBlockSize = std::size_t(64) << 10;
    // Enough for a message window with its layout, fonts and window surface.
    static constexpr std::size_t kDefaultSize = std::size_t(8) << 20;

    explicit MemoryReserve(std::size_t size = kDefaultSize);

    // Frees the reserve for what comes next.
    void release();
    // Takes what is missing of the reserve, as far as memory can be had; true when whole.
    bool refill();
    std::size_t held() const { return m_blocks.size() * kBlockSize; }

private:
    std::size_t m_size;
    std::vector<std::unique_ptr<char[]>> m_blocks;
};

}  // namespace platform
