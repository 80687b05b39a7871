#pragma once

#include <QString>

class QImage;

// Writes the program's PNG files: the capture, the upload and the saved copy.
namespace PngFile {

// zlib level of every PNG the program writes, chosen by measurement
// (docs/benchmarks.md, "Capture to editing window"): on a 4K capture level 1 takes a
// third of the time of Qt's default for a file of about the same size.
constexpr int kZlibLevel = 1;

// Qt's PNG writer takes its zlib level from the quality, as (100 - quality) * 9 / 91;
// the highest quality that gives the level.
constexpr int qualityForZlibLevel(int level)
{
    for (int quality = 100; quality >= 0; --quality) {
        if ((100 - quality) * 9 / 91 == level)
            return quality;
    }
    return -1;
}

// Writes the image through a temporary file that replaces `path` only once it is
// complete, so nobody (the sync client included) ever sees half a PNG. Returns the
// reason of a failure, or an empty text.
QString write(const QImage& image, const QString& path);

}  // namespace PngFile
