#include "support/RgbImage.h"

#include "support/ChildProcess.h"
#include "support/ImageCompare.h"

#include <sstream>

namespace tqtest {

RgbImage RgbImage::load(const std::string& path)
{
    RgbImage image;
    const ProcessResult size = runProcess({"identify", "-format", "%w %h", path});
    std::istringstream dims(size.out);
    int w = 0, h = 0;
    if (size.exitCode != 0 || !(dims >> w >> h) || w <= 0 || h <= 0)
        return image;
    const ProcessResult raw = runProcess({"convert", path, "-depth", "8", "rgb:-"});
    if (raw.exitCode != 0 || raw.out.size() != static_cast<std::size_t>(w) * h * 3)
        return image;
    image.m_width = w;
    image.m_height = h;
    image.m_pixels.resize(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < image.m_pixels.size(); ++i) {
        image.m_pixels[i] = Rgb{static_cast<std::uint8_t>(raw.out[3 * i]),
                                static_cast<std::uint8_t>(raw.out[3 * i + 1]),
                                static_cast<std::uint8_t>(raw.out[3 * i + 2])};
    }
    return image;
}

RgbImage RgbImage::captureRoot(const std::string& scratchPath)
{
    if (!captureScreen(scratchPath))
        return RgbImage();
    return load(scratchPath);
}

}  // namespace tqtest
