/*
 * Encodes the image wholly in memory before any file is touched, then hands the bytes to NewFile;
 * failures at either stage come back as an errno with its text.
 */
#include "screenshot/image/PngFile.h"

#include "screenshot/image/PngEncoder.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>

#include <cerrno>
#include <new>
#include <system_error>

namespace PngFile {

namespace {

// The text matters as much as the number: Result::succeeded() tests only whether the reason is
// empty.
Result failure(int error)
{
    return Result{error, reasonText(error)};
}

}  // namespace

QString reasonText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

Result write(const QImage& image, const QString& path, const NewFile::Options& options)
{
    // Caught here because the encoder's empty array for a null image would be reported below as
    // ENOMEM.
    if (image.isNull())
        return Result{EINVAL, QCoreApplication::translate("PngFile", "there is no image to write")};
    QByteArray png;
    try {
        png = PngEncoder::encode(image, kZlibLevel);
    } catch (const std::bad_alloc&) {
        return failure(ENOMEM);
    }
    // The encoder gives nothing for an image it could not convert: no memory for it.
    if (png.isEmpty())
        return failure(ENOMEM);
    const int error = NewFile::write(QFile::encodeName(path).toStdString(), png.constData(),
                                     static_cast<std::size_t>(png.size()), options);
    // Zero must not go through failure(): the system has a text for 0 too, and succeeded() would
    // then be false.
    return error == 0 ? Result{} : failure(error);
}

}  // namespace PngFile
