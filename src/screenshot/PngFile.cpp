/*
 * Opens the destination before the costly encoding, then writes the finished bytes and commits
 * them, stopping at the first failure with its reason.
 */
#include "screenshot/PngFile.h"

#include "screenshot/PngEncoder.h"

#include <QCoreApplication>
#include <QImage>
#include <QSaveFile>

namespace PngFile {

QString write(const QImage& image, const QString& path)
{
    if (image.isNull())
        return QCoreApplication::translate("PngFile", "there is no image to write");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray png = PngEncoder::encode(image, kZlibLevel);
    if (file.write(png) != png.size()) {
        // Copied first, because cancelWriting() replaces the write's error text with its own.
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}

}  // namespace PngFile
