/*
 * Finds a small image in a larger one by trying positions in turn and comparing exact colours.
 * Loading marks pixels that are not opaque as absent, the constructor keeps the present ones with
 * their coordinates, and findIn checks only that list.
 */
#include "support/ImagePattern.h"

namespace tqtest {

ImagePattern ImagePattern::load(const std::string& path)
{
    std::string raw;
    int w = 0, h = 0;
    if (!decodeImage(path, "rgba", &w, &h, &raw))
        return ImagePattern();
    std::vector<std::optional<Rgb>> pixels(static_cast<std::size_t>(w) * h);
    // Each pixel takes four bytes, red, green, blue and alpha, so pixel 2 starts at byte 8.
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(raw[4 * i + k]); };
        if (byte(3) == 255)
            pixels[i] = Rgb{byte(0), byte(1), byte(2)};
    }
    return ImagePattern(w, std::move(pixels));
}

ImagePattern::ImagePattern(int width, std::vector<std::optional<Rgb>> pixels)
    : m_width(width), m_height(width > 0 ? static_cast<int>(pixels.size()) / width : 0)
{
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            const std::optional<Rgb>& p = pixels[static_cast<std::size_t>(y) * m_width + x];
            if (p)
                m_compared.push_back(Pixel{x, y, *p});
        }
    }
}

std::vector<QPoint> ImagePattern::findIn(const RgbImage& image, const QRect& area) const
{
    std::vector<QPoint> found;
    // Without this check a pattern with nothing to compare would match at every position.
    if (m_compared.empty() || image.isEmpty())
        return found;
    const QRect bounds(0, 0, image.width(), image.height());
    const QRect inside = area.isNull() ? bounds : area.intersected(bounds);
    // QRect's bottom() and right() are the last row and column inside, hence the - 1: a pattern 3
    // wide in an image 10 wide is tried at x from 0 to 7. A pattern larger than the area is never
    // tried.
    for (int y = inside.top(); y + m_height - 1 <= inside.bottom(); ++y) {
        for (int x = inside.left(); x + m_width - 1 <= inside.right(); ++x) {
            bool match = true;
            for (const Pixel& p : m_compared) {
                if (image.at(x + p.x, y + p.y) != p.rgb) {
                    match = false;
                    break;
                }
            }
            if (match)
                found.emplace_back(x, y);
        }
    }
    return found;
}

}  // namespace tqtest
