#pragma once

#include "platform/grab/PixelArea.h"
#include "platform/grab/RootPixels.h"
#include "platform/x11/XcbDisplay.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Pixels of areas of an X11 display's root window, 32 bits each with 8-bit blue, green
// and red from the lowest byte up and the top byte 0xff (QImage::Format_RGB32's layout).
// With the server's MIT-SHM extension (1.2, which takes memory files' descriptors) the
// server writes the pixels into two small shared strips in turn, each copied out, made
// opaque, into the result's own memory file while the server writes the other: nothing
// passes through the socket. Without it, with an older MIT-SHM, or when the strips cannot
// be shared (a remote display), the pixels come through the socket (GetImage), also in
// strips of a bounded size.
class XcbRootGrab {
public:
    enum class Transport { None, SharedMemoryFile, Socket };
    // The most bytes of the image asked for in one request.
    static constexpr std::size_t kDefaultStripBytes = 4u << 20;

    // The display must stay connected while grabs are made.
    explicit XcbRootGrab(const XcbDisplay& display, std::size_t stripBytes = kDefaultStripBytes);

    // The root window's whole area; empty when not connected.
    PixelArea rootArea() const;
    // Whether the server offers MIT-SHM.
    bool hasSharedMemory() const;
    // The area (inside the root) as pixels. Null when the display's pixel layout is not
    // 32-bit pixels with 8-bit red, green and blue (depth 24 or 32, least significant byte
    // first), or a request fails.
    RootPixels grab(const PixelArea& area, bool allowSharedMemory = true);
    // The area in a memory file whose descriptor the pixels keep, so that another process
    // can map them; null, with nothing asked of the server beyond the version, when the
    // server cannot take memory files (no MIT-SHM 1.2).
    RootPixels grabForHandOver(const PixelArea& area);
    // How the last grab got its pixels (None when it failed).
    Transport lastTransport() const { return m_lastTransport; }

private:
    bool canGrab(const PixelArea& area) const;
    bool rootHasRgb32Layout() const;
    RootPixels grabThroughMemoryFiles(const PixelArea& area, bool keepDescriptor);
    // The server writes the area strip by strip into the two attached segments in turn
    // (at their start); each strip is copied out, made opaque, into target's rows while
    // the server writes the next.
    bool getStrips(const PixelArea& area, const std::uint32_t (&segments)[2],
                   const std::array<const std::uint8_t*, 2>& strips, int stripRows,
                   std::uint8_t* target);
    RootPixels grabThroughSocket(const PixelArea& area);

    const XcbDisplay& m_display;
    std::size_t m_stripBytes;
    Transport m_lastTransport = Transport::None;
};
