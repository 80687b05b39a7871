#include "screenshot/PngFile.h"

#include "screenshot/PngEncoder.h"

#include <QCoreApplication>
#include <QImage>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <new>

namespace PngFile {

QString write(const QImage& image, const QString& path)
{
    if (image.isNull())
        return QCoreApplication::translate("PngFile", "there is no image to write");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    QByteArray png;
    try {
        png = PngEncoder::encode(image, kZlibLevel);
    } catch (const std::bad_alloc&) {
        // Nothing was written: the image stays with the caller for another try.
        file.cancelWriting();
        return QString::fromLocal8Bit(std::strerror(ENOMEM));
    }
    if (file.write(png) != png.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}

}  // namespace PngFile
