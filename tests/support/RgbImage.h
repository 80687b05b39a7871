#pragma once

#include <QRect>

#include <cstdint>
#include <string>
#include <vector>

namespace tqtest {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    constexpr bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    constexpr bool operator!=(const Rgb& o) const { return !(*this == o); }
};

// The 8-bit pixels of an image file as ImageMagick writes them in `format` ("rgb",
// "rgba"), row by row, with the image's size; false when it cannot be read.
bool decodeImage(const std::string& path, const std::string& format, int* width, int* height,
                 std::string* bytes);

// 8-bit RGB pixels of an image file, decoded by ImageMagick (identify, convert), not by
// Qt, so that what the program shows is checked by a tool of its own.
class RgbImage {
public:
    // Empty when the file cannot be read.
    static RgbImage load(const std::string& path);
    // The root window of the current DISPLAY through ImageMagick's import, saved to
    // scratchPath on the way.
    static RgbImage captureRoot(const std::string& scratchPath);
    // An area of that root window, through import too (so in any depth of the display),
    // saved to a scratch folder of its own on the way; empty when import fails.
    static RgbImage captureRootArea(const QRect& area);

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool isEmpty() const { return m_pixels.empty(); }
    Rgb at(int x, int y) const { return m_pixels[static_cast<std::size_t>(y) * m_width + x]; }

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<Rgb> m_pixels;
};

}  // namespace tqtest
