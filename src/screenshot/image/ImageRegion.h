#pragma once

#include <QImage>
#include <QRect>

// Parts of a large image without copying its pixels. The overlay and the editing window
// show parts of a desktop-sized image as widget backgrounds; at 4K every copy of such a
// part is up to 33 MB, so they share the pixels of the image instead.
namespace ImageRegion {

// The pixels of `image` under `rect`, as QImage::copy(rect) gives them. When `rect` lies
// inside the image the result reads the image's own pixels (read-only; writing to it
// detaches) and keeps them alive as long as it lives; the whole image is returned as it is.
// A rectangle reaching outside the image is copied, with the outside filled as copy()
// fills it.
QImage shared(const QImage& image, const QRect& rect);

}  // namespace ImageRegion
