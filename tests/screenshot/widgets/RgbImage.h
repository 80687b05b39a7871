#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 8-bit RGB pixels of an image file, decoded by ImageMagick (not by Qt), so that what the
// program shows is checked by a tool of its own.
struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};

class RgbImage {
public:
    // Empty when the file cannot be read.
    static RgbImage load(const std::string& path);
    // The root window of the current DISPLAY, through ImageMagick's import.
    static RgbImage captureRoot(const std::string& scratchPath);

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool isEmpty() const { return m_pixels.empty(); }
    Rgb at(int x, int y) const { return m_pixels[static_cast<std::size_t>(y) * m_width + x]; }

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<Rgb> m_pixels;
};

// The overlay's grey of a desktop pixel: s = 11 R + 16 G + 5 B, (s >> 7) + (s >> 6).
Rgb overlayGrey(const Rgb& pixel);
