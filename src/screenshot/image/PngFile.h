#pragma once

#include "platform/process/NewFile.h"

#include <QString>

class QImage;

// Writes the program's PNG files: the capture, the upload and the saved copy.
namespace PngFile {

// zlib level of every PNG the program writes, chosen by measurement
// (docs/benchmarks.md, "Capture to editing window"): on a 4K capture level 1 takes a
// third of the time of level 6 for a file of about the same size.
constexpr int kZlibLevel = 1;

// Where each kind of file goes and who may read it. The capture is screen contents kept
// for the program alone; a second capture within the same second takes its name. The
// upload and the saved copy are the user's documents (the user's umask), and neither
// replaces nor writes through what already has its name: the upload refuses the name, the
// saved copy replaces it once the user has agreed to.
const NewFile::Options kCapture{0600, NewFile::Existing::Replaced};
const NewFile::Options kUpload{0666, NewFile::Existing::Refused};
const NewFile::Options kSavedCopy{0666, NewFile::Existing::Replaced};

struct Result {
    // 0, or the errno of the failure (EEXIST: the name is taken, ENOMEM: no memory for
    // the encoding).
    int error = 0;
    // The system's text for the failure ("No space left on device"), empty on success.
    QString reason;

    bool succeeded() const { return reason.isEmpty(); }
};

// Encodes the image on all processors (PngEncoder) and writes it as a new file
// (NewFile::write): nobody, the sync client included, ever sees half a PNG, and nothing
// is left behind by a failure.
Result write(const QImage& image, const QString& path, const NewFile::Options& options);

// The system's text for an errno value, as the user's messages give it.
QString reasonText(int error);

}  // namespace PngFile
