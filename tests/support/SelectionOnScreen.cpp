/*
 * Finds the overlay's selection frame and the capture button by reading root window pixels over an
 * X connection of its own. The frame is recognised by its exact blue at two sample points. The
 * button has no such mark, so it is located from the leftmost light pixel of the hint text, looked
 * up repeatedly until its position stops changing.
 */
#include "support/SelectionOnScreen.h"

#include "support/OverlayCheck.h"
#include "support/Wait.h"
#include "support/XConnection.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tqtest {

namespace {

// The hint's rows below the frame's last row, and the button's centre from the hint's
// first pixel.
constexpr int kHintTop = 22;
constexpr int kHintHeight = 18;
constexpr QPoint kButtonFromHint{8, 14};
// How much redder than the greyed desktop a pixel of the hint's text is.
constexpr int kHintLighter = 40;
constexpr std::chrono::milliseconds kLookInterval{100};

// The first light pixel of the hint's rows, column by column from the left.
std::optional<QPoint> firstHintPixel(XConnection& x, int frameBottom, const Rgb& grey)
{
    const int width = x.screenSize().width();
    const int top = frameBottom + kHintTop;
    // Near the bottom of the screen the band is cut to the rows that exist; with none left there
    // is nothing to read.
    const int height = std::min(kHintHeight, x.screenSize().height() - top);
    if (width <= 0 || height <= 0)
        return std::nullopt;
    const std::vector<std::uint32_t> band = x.rootPixels(QRect(0, top, width, height));
    if (band.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return std::nullopt;
    for (int column = 0; column < width; ++column) {
        for (int row = 0; row < height; ++row) {
            const int red = static_cast<int>((band[row * width + column] >> 16) & 0xff);
            // The threshold follows the desktop: white greys to 190, so a pixel counts as text
            // from red 231 on.
            if (red > grey.r + kHintLighter)
                return QPoint(column, top + row);
        }
    }
    return std::nullopt;
}

std::optional<Rgb> pixelThrough(XConnection& x, const QPoint& at)
{
    const std::vector<std::uint32_t> pixels = x.rootPixels(QRect(at, QSize(1, 1)));
    if (pixels.empty())
        return std::nullopt;
    const std::uint32_t p = pixels.front();
    return Rgb{static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
               static_cast<std::uint8_t>(p)};
}

}  // namespace

std::optional<Rgb> rootPixel(const QPoint& at)
{
    XConnection x;
    return pixelThrough(x, at);
}

bool selectionFrameShown(const QRect& rect)
{
    XConnection x;
    // One sample for each of the two edges, at its middle and two pixels outside rect, where the
    // 4-pixel frame runs.
    const std::optional<Rgb> left = pixelThrough(x, QPoint(rect.left() - 2, rect.center().y()));
    const std::optional<Rgb> top = pixelThrough(x, QPoint(rect.center().x(), rect.top() - 2));
    return left && top && *left == kSelectionBlue && *top == kSelectionBlue;
}

std::optional<QPoint> selectionBarCaptureButton(int frameBottom, const Rgb& desktop,
                                                std::chrono::milliseconds timeout)
{
    XConnection x;
    const Rgb grey = overlayGrey(desktop);
    std::optional<QPoint> last;
    const bool settled = waitUntil(
        [&] {
            const std::optional<QPoint> now = firstHintPixel(x, frameBottom, grey);
            // The first look never agrees because last is still empty, and a look that finds no
            // text empties it again. Finds at (50, 130), (50, 128), (50, 128) settle on the third.
            const bool agree = now && now == last;
            last = now;
            return agree;
        },
        timeout, kLookInterval);
    if (!settled)
        return std::nullopt;
    // Only the column comes from the text; the height is counted from the frame. With frameBottom
    // 100 and text from column 200 the button is at (208, 114).
    return QPoint(last->x() + kButtonFromHint.x(), frameBottom + kButtonFromHint.y());
}

}  // namespace tqtest
