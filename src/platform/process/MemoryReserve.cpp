#include "platform/process/MemoryReserve.h"

#include <new>

namespace platform {

MemoryReserve::MemoryReserve(std::size_t size) : m_size(size)
{
    refill();
}

void MemoryReserve::release()
{
    m_blocks.clear();
    m_blocks.shrink_to_fit();
}

bool MemoryReserve::refill()
{
    const std::size_t blocks = (m_size + kBlockSize - 1) / kBlockSize;
    try {
        m_blocks.reserve(blocks);
        while (m_blocks.size() < blocks)
            m_blocks.push_back(std::make_unique<char[]>(kBlockSize));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace platform
