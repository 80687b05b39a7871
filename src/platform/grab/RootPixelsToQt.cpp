/*
 * Converts areas to and from QRect field by field, and wraps grabbed pixels in a QImage that takes
 * over their ownership.
 */
#include "platform/grab/RootPixelsToQt.h"

PixelArea toPixelArea(const QRect& rect)
{
    return PixelArea{rect.x(), rect.y(), rect.width(), rect.height()};
}

QRect toRect(const PixelArea& area)
{
    return QRect(area.x, area.y, area.width, area.height);
}

QImage toImage(RootPixels pixels)
{
    if (pixels.isNull())
        return QImage();
    // Read before release(), which clears the area and bytes per line and leaves data() null.
    const PixelArea area = pixels.area();
    const auto bytesPerLine = static_cast<qsizetype>(pixels.bytesPerLine());
    std::uint8_t* data = pixels.data();
    // The image takes the pixels' owner as its cleanup function's context.
    const RootPixels::Release owner = pixels.release();
    return QImage(data, area.width, area.height, bytesPerLine, QImage::Format_RGB32, owner.function,
                  owner.context);
}
