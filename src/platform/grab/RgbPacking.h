#pragma once

#include <QImage>

// Packs 32-bit pixels as an X server writes them for a 24-bit visual (bytes blue, green,
// red and an undefined one: 0xXXRRGGBB read little-endian) into 24-bit RGB
// (QImage::Format_RGB888, bytes red, green, blue). A desktop-sized grab then takes three
// quarters of the memory for as long as it is kept (at 4K 24.9 MB instead of 33.2 MB),
// and the undefined byte is dropped on the way, so that no pass making it opaque is needed.
//
// The packed image's pixels come straight from the kernel, aligned to huge pages and
// advised as such where the kernel then takes a free one without compacting memory for it
// (one page fault per 2 MB instead of one per 4 KB), and go back to it when the image's
// last copy goes. Rows are shared among several threads, which also share the first touch
// of the pages.
namespace RgbPacking {

// Threads that pack one image at most (never more than one per processor).
constexpr int kThreads = 4;
// Fewer pixels than this per thread are not worth a thread of their own.
constexpr qsizetype kPixelsPerThread = 256 * 1024;

// The pixels of width x height 32-bit pixels at `pixels`, rows `bytesPerLine` apart, as
// an RGB888 image whose rows are padded to 4 bytes as QImage's own are. Null when the
// size is empty or no memory could be had. The pixels are only read.
QImage packRgb888(const uchar* pixels, int width, int height, qsizetype bytesPerLine,
                  int threads = kThreads);

// The same for an RGB32 image (an image of another layout gives a null image).
QImage packRgb888(const QImage& image, int threads = kThreads);

}  // namespace RgbPacking
