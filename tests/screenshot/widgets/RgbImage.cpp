/*
 * Reads an image by running two ImageMagick commands, one for the size and one for the raw bytes,
 * and accepts it only if they agree. If a command fails, the result is an empty image.
 */
#include "screenshot/widgets/RgbImage.h"

#include "screenshot/widgets/TestProcess.h"

#include <sstream>

RgbImage RgbImage::load(const std::string& path)
{
    RgbImage image;
    const ToolResult size = runTool({"identify", "-format", "%w %h", path});
    std::istringstream dims(size.output);
    int w = 0, h = 0;
    if (size.exitCode != 0 || !(dims >> w >> h) || w <= 0 || h <= 0)
        return image;
    const ToolResult raw = runTool({"convert", path, "-depth", "8", "rgb:-"});
    // Three bytes per pixel: a 4x2 image must give exactly 24. The cast makes the product
    // std::size_t before it can overflow an int.
    if (raw.exitCode != 0 || raw.output.size() != static_cast<std::size_t>(w) * h * 3)
        return image;
    image.m_width = w;
    image.m_height = h;
    image.m_pixels.resize(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < image.m_pixels.size(); ++i) {
        // char may be signed; the cast turns -1 back into 255.
        image.m_pixels[i] = Rgb{static_cast<std::uint8_t>(raw.output[3 * i]),
                                static_cast<std::uint8_t>(raw.output[3 * i + 1]),
                                static_cast<std::uint8_t>(raw.output[3 * i + 2])};
    }
    return image;
}

RgbImage RgbImage::captureRoot(const std::string& scratchPath)
{
    if (runTool({"import", "-window", "root", scratchPath}).exitCode != 0)
        return RgbImage();
    return load(scratchPath);
}

Rgb overlayGrey(const Rgb& pixel)
{
    // The weights add up to 32, so white gives s = 8160 and 63 + 127 = 190, the largest result,
    // which fits a byte.
    const unsigned s = 11u * pixel.r + 16u * pixel.g + 5u * pixel.b;
    const auto v = static_cast<std::uint8_t>((s >> 7) + (s >> 6));
    return Rgb{v, v, v};
}
