#pragma once

#include "platform/XcbDisplay.h"

#include <QImage>
#include <QRect>

#include <cstddef>
#include <cstdint>

// Images of areas of an X11 display's root window, as 32-bit RGB (QImage::Format_RGB32,
// every alpha byte 0xff). With the server's MIT-SHM extension the server writes the
// pixels straight into shared memory (a memory file whose descriptor is passed, or a
// System V segment for servers before MIT-SHM 1.2), which the image then owns (released
// when the image's last copy goes): nothing passes through the socket and nothing is
// copied.
// Without it, or when the segment cannot be shared (a remote display), the pixels come
// through the socket (GetImage). Either way in strips of a bounded size.
class XcbRootGrab {
public:
    enum class Transport { None, SharedMemoryFile, SharedMemorySegment, Socket };
    // The most bytes of the image asked for in one request.
    static constexpr std::size_t kDefaultStripBytes = 4u << 20;

    // The display must stay connected while grabs are made. passDescriptors: memory files
    // where the server takes them (off: System V segments only).
    explicit XcbRootGrab(const XcbDisplay& display, std::size_t stripBytes = kDefaultStripBytes,
                         bool passDescriptors = true);

    // The root window's whole area; empty when not connected.
    QRect rootArea() const;
    // Whether the server offers MIT-SHM.
    bool hasSharedMemory() const;
    // The area (root coordinates, inside the root) as an image. Null when the display's
    // pixel layout is not 32-bit pixels with 8-bit red, green and blue (depth 24 or 32,
    // least significant byte first), or a request fails.
    QImage grab(const QRect& area, bool allowSharedMemory = true);
    // How the last grab got its pixels (None when it failed).
    Transport lastTransport() const { return m_lastTransport; }

private:
    bool rootHasRgb32Layout() const;
    QImage grabShared(const QRect& area);
    QImage grabIntoMemoryFile(const QRect& area);
    QImage grabIntoSystemVSegment(const QRect& area);
    // The server writes the area into the attached segment at pixels, then lets go of it.
    bool getSharedImage(const QRect& area, std::uint32_t segment, uchar* pixels);
    QImage grabThroughSocket(const QRect& area);

    const XcbDisplay& m_display;
    std::size_t m_stripBytes;
    bool m_passDescriptors;
    Transport m_lastTransport = Transport::None;
};
