/*
 * Keeps a block of pixels, either mapped or from the heap, behind one owner record that says how
 * to free it. The two factories create the record, and moves pass it along. It is freed once, by
 * the object holding it or through the function and context that release() gives out. The area and
 * bytes per line sit beside the record and are cleared when it leaves.
 */
#include "platform/grab/RootPixels.h"

#include "platform/process/FileDescriptor.h"

#include <sys/mman.h>

#include <cstdlib>
#include <utility>

// The storage kind decides between munmap and free; size matters to munmap alone.
struct RootPixels::Owner {
    Storage storage;
    void* address;
    std::size_t size;
    // Closed after the pixels are unmapped, with the owner.
    FileDescriptor descriptor;
};

void RootPixels::OwnerDeleter::operator()(Owner* owner) const
{
    switch (owner->storage) {
    case Storage::MemoryFile: ::munmap(owner->address, owner->size); break;
    case Storage::Heap: std::free(owner->address); break;
    case Storage::None: break;
    }
    delete owner;
}

// The deleter as a plain function, for a new owner that knows the record only as a void pointer.
void RootPixels::freeOwner(void* owner)
{
    OwnerDeleter()(static_cast<Owner*>(owner));
}

RootPixels::RootPixels(std::unique_ptr<Owner, OwnerDeleter> owner, const PixelArea& area,
                       std::size_t bytesPerLine)
    : m_owner(std::move(owner)), m_area(area), m_bytesPerLine(bytesPerLine)
{
}

RootPixels::~RootPixels() = default;

RootPixels::RootPixels(RootPixels&& other) noexcept
    : m_owner(std::move(other.m_owner)), m_area(std::exchange(other.m_area, PixelArea())),
      m_bytesPerLine(std::exchange(other.m_bytesPerLine, 0))
{
}

RootPixels& RootPixels::operator=(RootPixels&& other) noexcept
{
    // Frees the pixels held before, if any.
    m_owner = std::move(other.m_owner);
    m_area = std::exchange(other.m_area, PixelArea());
    m_bytesPerLine = std::exchange(other.m_bytesPerLine, 0);
    return *this;
}

RootPixels RootPixels::mappedFile(void* address, std::size_t size, FileDescriptor descriptor,
                                  const PixelArea& area, std::size_t bytesPerLine)
{
    std::unique_ptr<Owner, OwnerDeleter> owner(
        new Owner{Storage::MemoryFile, address, size, std::move(descriptor)});
    return RootPixels(std::move(owner), area, bytesPerLine);
}

RootPixels RootPixels::heap(const PixelArea& area, std::size_t bytesPerLine)
{
    // An area 1080 rows high at 7680 bytes per line takes 8294400 bytes; a size of zero gives null
    // pixels.
    const std::size_t size = bytesPerLine * std::size_t(area.height);
    void* address = size > 0 ? std::malloc(size) : nullptr;
    if (!address)
        return RootPixels();
    std::unique_ptr<Owner, OwnerDeleter> owner(
        new Owner{Storage::Heap, address, size, FileDescriptor()});
    return RootPixels(std::move(owner), area, bytesPerLine);
}

std::uint8_t* RootPixels::data() const
{
    return m_owner ? static_cast<std::uint8_t*>(m_owner->address) : nullptr;
}

RootPixels::Storage RootPixels::storage() const
{
    return m_owner ? m_owner->storage : Storage::None;
}

int RootPixels::descriptor() const
{
    return m_owner ? m_owner->descriptor.get() : -1;
}

void RootPixels::makeOpaque(int firstRow, int rows)
{
    // Rows reaching past the area are refused whole, not clipped: with height 10, rows 8 to 10
    // change nothing.
    if (!m_owner || firstRow < 0 || rows <= 0 || firstRow + rows > m_area.height)
        return;
    constexpr std::uint32_t kOpaque = 0xff000000u;
    for (int row = firstRow; row < firstRow + rows; ++row) {
        auto* pixels = reinterpret_cast<std::uint32_t*>(data() + std::size_t(row) * m_bytesPerLine);
        for (int x = 0; x < m_area.width; ++x)
            pixels[x] |= kOpaque;
    }
}

RootPixels::Release RootPixels::release()
{
    if (!m_owner)
        return Release();
    m_area = PixelArea();
    m_bytesPerLine = 0;
    // Giving up the pointer does not run the deleter, so the pixels stay valid until freeOwner
    // gets this context.
    return Release{freeOwner, m_owner.release()};
}
