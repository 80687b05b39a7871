#pragma once

#include <QByteArray>

class QImage;

// Encodes an image as a PNG file in memory, on several threads at once (on the calling
// thread alone when no other can be started).
//
// The rows are cut into strips; each strip is filtered (the filter of every row chosen
// as libpng does, by the smallest sum of absolute differences) and deflated by one of
// the threads into a raw deflate stream that ends on a byte boundary with a full flush,
// the last one with the final block. Joined behind one zlib header they form a single
// zlib stream whose Adler-32 is combined from the strips' own. Each strip becomes one
// IDAT chunk.
//
// Opaque images become 8-bit RGB, images with an alpha channel 8-bit RGBA (not
// premultiplied); the resolution goes into a pHYs chunk and text keys into iTXt chunks,
// as Qt's own writer keeps them.
namespace PngEncoder {

// Rows below which a strip is not worth cutting; strips per thread, so that threads that
// get less processor time do fewer of them.
constexpr int kMinStripRows = 64;
constexpr int kStripsPerThread = 3;

// `threads` 0 means one per processor. A null image gives an empty array.
QByteArray encode(const QImage& image, int zlibLevel, int threads = 0);

}  // namespace PngEncoder
