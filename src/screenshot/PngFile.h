#pragma once

#include <QString>

class QImage;

// Writes the program's PNG files: the capture, the upload and the saved copy.
namespace PngFile {

// zlib level of every PNG the program writes, chosen by measurement
// (docs/benchmarks.md, "Capture to editing window"): on a 4K capture level 1 takes a
// third of the time of level 6 for a file of about the same size.
constexpr int kZlibLevel = 1;

// Writes the image through a temporary file that replaces `path` only once it is
// complete, so nobody (the sync client included) ever sees half a PNG. The encoding
// runs on all processors (PngEncoder). Returns the reason of a failure, or an empty
// text.
QString write(const QImage& image, const QString& path);

}  // namespace PngFile
