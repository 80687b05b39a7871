#pragma once

#include "platform/grab/PixelArea.h"
#include "platform/process/FileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// The pixels of a grab of a root window, 32 bits each, rows bytesPerLine apart, owned
// until the object goes or hands them on: a shared mapping of a memory file (with the
// file's descriptor where it is kept, so that another process can map the same pixels),
// or a block of the heap.
class RootPixels {
public:
    enum class Storage { None, MemoryFile, Heap };

    // The function that frees handed-on pixels, called with the context release() gave
    // (the form of a QImage's cleanup function).
    using FreeFunction = void (*)(void*);
    struct Release {
        FreeFunction function = nullptr;
        void* context = nullptr;
    };

    RootPixels() = default;
    ~RootPixels();
    RootPixels(RootPixels&& other) noexcept;
    RootPixels& operator=(RootPixels&& other) noexcept;
    RootPixels(const RootPixels&) = delete;
    RootPixels& operator=(const RootPixels&) = delete;

    // Takes a shared mapping of size bytes at address (munmap'ed when released) and the
    // file's descriptor, if any (closed when released, after the mapping).
    static RootPixels mappedFile(void* address, std::size_t size, FileDescriptor descriptor,
                                 const PixelArea& area, std::size_t bytesPerLine);
    // New heap pixels of the area, uninitialised; null when the heap has no room.
    static RootPixels heap(const PixelArea& area, std::size_t bytesPerLine);

    bool isNull() const { return m_owner == nullptr; }
    std::uint8_t* data() const;
    const PixelArea& area() const { return m_area; }
    std::size_t bytesPerLine() const { return m_bytesPerLine; }
    Storage storage() const;
    // The memory file's descriptor, still owned; -1 when none is kept.
    int descriptor() const;

    // Sets the top byte of every pixel of the rows to 0xff: X leaves it undefined (zero on
    // the usual servers), an RGB32 image wants it 0xff. Touches every page of the rows.
    void makeOpaque(int firstRow, int rows);
    void makeOpaque() { makeOpaque(0, m_area.height); }

    // Hands the pixels on: the new owner calls function(context) once it is done with
    // them. The object is null afterwards.
    Release release();

private:
    struct Owner;
    struct OwnerDeleter {
        void operator()(Owner* owner) const;
    };
    static void freeOwner(void* owner);

    RootPixels(std::unique_ptr<Owner, OwnerDeleter> owner, const PixelArea& area,
               std::size_t bytesPerLine);

    std::unique_ptr<Owner, OwnerDeleter> m_owner;
    PixelArea m_area;
    std::size_t m_bytesPerLine = 0;
};
