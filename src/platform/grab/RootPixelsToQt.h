#pragma once

#include "platform/grab/PixelArea.h"
#include "platform/grab/RootPixels.h"

#include <QImage>
#include <QRect>

// The Qt side of root grabs: areas as QRects, pixels as images.

PixelArea toPixelArea(const QRect& rect);
QRect toRect(const PixelArea& area);
// The pixels as a QImage::Format_RGB32 image that owns them from here on: no copy, they
// are released when the image's last copy goes. Null for null pixels.
QImage toImage(RootPixels pixels);
