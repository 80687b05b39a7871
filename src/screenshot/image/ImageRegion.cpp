#include "screenshot/image/ImageRegion.h"

#include <QColorSpace>

namespace ImageRegion {

namespace {

// The sub-image holds a shallow copy of its source, which keeps the pixels alive.
void releaseSource(void* source)
{
    delete static_cast<QImage*>(source);
}

}  // namespace

QImage shared(const QImage& image, const QRect& rect)
{
    if (image.isNull() || rect.isEmpty())
        return image.copy(rect);
    if (rect == image.rect())
        return image;
    // Sub-byte formats cannot start a row at any pixel.
    if (!image.rect().contains(rect) || image.depth() < 8)
        return image.copy(rect);
    auto* source = new QImage(image);
    const uchar* first =
        source->constBits() + rect.y() * source->bytesPerLine() + rect.x() * (source->depth() / 8);
    QImage part(first, rect.width(), rect.height(), source->bytesPerLine(), source->format(),
                releaseSource, source);
    if (part.isNull()) {
        // No image was made, so nothing will call the release.
        delete source;
        return image.copy(rect);
    }
    part.setColorTable(source->colorTable());
    part.setDevicePixelRatio(source->devicePixelRatio());
    part.setDotsPerMeterX(source->dotsPerMeterX());
    part.setDotsPerMeterY(source->dotsPerMeterY());
    part.setColorSpace(source->colorSpace());
    for (const QString& key : source->textKeys())
        part.setText(key, source->text(key));
    return part;
}

}  // namespace ImageRegion
