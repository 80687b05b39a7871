#include "support/SelectionOnScreen.h"

#include "support/XConnection.h"

#include <cstdint>
#include <vector>

namespace tqtest {

std::optional<Rgb> rootPixel(const QPoint& at)
{
    const std::vector<std::uint32_t> pixels = XConnection().rootPixels(QRect(at, QSize(1, 1)));
    if (pixels.empty())
        return std::nullopt;
    const std::uint32_t p = pixels.front();
    return Rgb{static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
               static_cast<std::uint8_t>(p)};
}

bool selectionFrameShown(const QRect& rect)
{
    const std::optional<Rgb> left = rootPixel(QPoint(rect.left() - 2, rect.center().y()));
    const std::optional<Rgb> top = rootPixel(QPoint(rect.center().x(), rect.top() - 2));
    return left && top && *left == kSelectionBlue && *top == kSelectionBlue;
}

}  // namespace tqtest
