/*
 * Paints random noise on the root window of an X server of its own and grabs that root as the
 * reference picture. The server must be up before the ImageMagick tools draw on it, and the grab
 * comes last. differences() then checks an image against a part of the reference.
 */
#include "support/NoiseDesktop.h"

#include "support/ChildProcess.h"

namespace tqtest {

NoiseDesktop::NoiseDesktop(int width, int height, const std::vector<std::string>& serverArguments)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    XServer::Options options;
    options.screen = size + "x24";
    options.serverArguments = serverArguments;
    m_server = std::make_unique<XServer>(options);
    const std::string noise = m_dir.file("noise.png");
    // Leaving early keeps the reference empty, which is how isReady() reports the failure.
    if (runProcess({"convert", "-size", size, "xc:", "+noise", "Random", noise}).exitCode != 0)
        return;
    // display ends with a failure status once it has set the root's background.
    runProcess({"display", "-window", "root", noise});
    m_reference = RgbImage::captureRoot(m_dir.file("root.png"));
}

std::size_t NoiseDesktop::differences(const QImage& image, const QRect& area,
                                      std::size_t& transparent) const
{
    std::size_t differing = 0;
    transparent = 0;
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            // With area at (100, 50), image pixel (3, 2) is compared with desktop pixel (103, 52).
            // The area must lie inside the reference, since at() checks no bounds.
            const Rgb expected = m_reference.at(area.x() + x, area.y() + y);
            const QRgb pixel = image.pixel(x, y);
            transparent += qAlpha(pixel) != 0xff;
            differing += qRed(pixel) != expected.r || qGreen(pixel) != expected.g ||
                         qBlue(pixel) != expected.b;
        }
    }
    return differing;
}

}  // namespace tqtest
