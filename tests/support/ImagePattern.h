#pragma once

#include "support/RgbImage.h"

#include <QRect>

#include <optional>
#include <string>
#include <vector>

namespace tqtest {

// A small image looked for pixel by pixel in a larger one: where a button's icon shows
// on the screen. Only the pattern's opaque pixels are compared: an icon's translucent
// pixels are blended with whatever lies beneath, its opaque ones show unchanged. A
// pattern without any opaque pixel is found nowhere.
class ImagePattern {
public:
    // The pixels of an image file with alpha 255, decoded by ImageMagick; empty when
    // the file cannot be read.
    static ImagePattern load(const std::string& path);
    // Rows of pixels; nullopt marks a pixel that is not compared.
    ImagePattern(int width, std::vector<std::optional<Rgb>> pixels);
    ImagePattern() = default;

    QSize size() const { return QSize(m_width, m_height); }
    int comparedPixels() const { return static_cast<int>(m_compared.size()); }

    // The top-left corners of every place inside `area` of the image (the whole image
    // when area is null) where each compared pixel equals the image's.
    std::vector<QPoint> findIn(const RgbImage& image, const QRect& area = QRect()) const;

private:
    struct Pixel {
        int x, y;
        Rgb rgb;
    };
    int m_width = 0;
    int m_height = 0;
    std::vector<Pixel> m_compared;
};

}  // namespace tqtest
