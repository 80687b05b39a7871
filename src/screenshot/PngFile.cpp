#include "screenshot/PngFile.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

namespace PngFile {

QString write(const QImage& image, const QString& path)
{
    if (image.isNull())
        return QCoreApplication::translate("PngFile", "there is no image to write");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    QImageWriter writer(&file, "png");
    writer.setQuality(qualityForZlibLevel(kZlibLevel));
    if (!writer.write(image)) {
        file.cancelWriting();
        return writer.errorString();
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}

}  // namespace PngFile
