/*
 * Turns image files and grabs of the root window into plain RGB pixels by way of ImageMagick's
 * command-line tools. A capture is first saved to a file and then takes the same path as any other
 * image: identify gives the size, convert the raw bytes. Failure at any step ends in an empty
 * image.
 */
#include "support/RgbImage.h"

#include "support/ChildProcess.h"
#include "support/ImageCompare.h"
#include "support/TempDir.h"

#include <sstream>

namespace tqtest {

bool decodeImage(const std::string& path, const std::string& format, int* width, int* height,
                 std::string* bytes)
{
    const ProcessResult size = runProcess({"identify", "-format", "%w %h", path});
    std::istringstream dims(size.out);
    int w = 0, h = 0;
    if (size.exitCode != 0 || !(dims >> w >> h) || w <= 0 || h <= 0)
        return false;
    ProcessResult raw = runProcess({"convert", path, "-depth", "8", format + ":-"});
    // Each letter of format stands for one byte per pixel, so a 4 x 2 image must give 24 bytes as
    // "rgb" and 32 as "rgba". The caller's outputs are written only after this check.
    if (raw.exitCode != 0 ||
        raw.out.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * format.size())
        return false;
    *width = w;
    *height = h;
    *bytes = std::move(raw.out);
    return true;
}

RgbImage RgbImage::load(const std::string& path)
{
    RgbImage image;
    std::string raw;
    int w = 0, h = 0;
    if (!decodeImage(path, "rgb", &w, &h, &raw))
        return image;
    image.m_width = w;
    image.m_height = h;
    image.m_pixels.resize(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < image.m_pixels.size(); ++i) {
        image.m_pixels[i] =
            Rgb{static_cast<std::uint8_t>(raw[3 * i]), static_cast<std::uint8_t>(raw[3 * i + 1]),
                static_cast<std::uint8_t>(raw[3 * i + 2])};
    }
    return image;
}

RgbImage RgbImage::captureRoot(const std::string& scratchPath)
{
    if (!captureScreen(scratchPath))
        return RgbImage();
    return load(scratchPath);
}

RgbImage RgbImage::captureRootArea(const QRect& area)
{
    const TempDir scratch("tq-screen-area");
    const std::string file = scratch.file("area.png");
    // ImageMagick's geometry form: a 300 x 200 area at (10, 20) becomes "300x200+10+20".
    const std::string text = std::to_string(area.width()) + "x" + std::to_string(area.height()) +
                             "+" + std::to_string(area.x()) + "+" + std::to_string(area.y());
    if (!captureScreen(file, text))
        return RgbImage();
    // The pixels are in memory before scratch is destroyed.
    return load(file);
}

}  // namespace tqtest
