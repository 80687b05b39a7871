#pragma once

#include "support/RgbImage.h"
#include "support/TempDir.h"
#include "support/XServer.h"

#include <QImage>
#include <QRect>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tqtest {

// A private X server whose root window shows noise (every pixel differs from its
// neighbours, so a grab one pixel off or with two channels swapped cannot pass), and
// ImageMagick's import of it: the reference a grab of the root is compared with.
class NoiseDesktop {
public:
    // A width x height x 24 screen; serverArguments as XServer::Options has them (e.g.
    // {"-extension", "MIT-SHM"}).
    NoiseDesktop(int width, int height, const std::vector<std::string>& serverArguments = {});

    // The server runs and import's reference was taken.
    bool isReady() const { return !m_reference.isEmpty(); }
    const RgbImage& reference() const { return m_reference; }

    // The pixels of image (any format QImage::pixel reads: RGB32, RGB888, ...) that differ
    // from the reference, the image's top-left being area's top-left on the desktop;
    // transparent counts those that are not opaque.
    std::size_t differences(const QImage& image, const QRect& area, std::size_t& transparent) const;

private:
    TempDir m_dir;
    std::unique_ptr<XServer> m_server;
    RgbImage m_reference;
};

}  // namespace tqtest
