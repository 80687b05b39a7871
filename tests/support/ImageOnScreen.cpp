/*
 * Captures part of the root window, searches it for an icon and turns a single hit into a point to
 * click; the waiting form repeats that look and can compare it with the one before.
 */
#include "support/ImageOnScreen.h"

#include "support/RgbImage.h"
#include "support/Wait.h"
#include "support/XConnection.h"
#include "support/XInput.h"

#include <vector>

namespace tqtest {

std::optional<QPoint> findOnScreen(const ImagePattern& pattern, const QRect& area)
{
    const QRect inside = area.intersected(QRect(QPoint(0, 0), XConnection().screenSize()));
    if (inside.isEmpty())
        return std::nullopt;
    const std::vector<QPoint> found = pattern.findIn(RgbImage::captureRootArea(inside));
    if (found.size() != 1)
        return std::nullopt;
    // Hits are relative to the captured part, so its corner is added back: corner (100, 50), hit
    // (10, 5) and a 24 x 24 pattern give (122, 67).
    return inside.topLeft() + found.front() +
           QPoint(pattern.size().width() / 2, pattern.size().height() / 2);
}

std::optional<QPoint> waitForOnScreen(const ImagePattern& pattern, const QRect& area,
                                      const OnScreenWait& wait)
{
    std::optional<QPoint> at;
    const bool found = waitUntil(
        [&] {
            std::optional<QPoint> now;
            if (!wait.pointerRest || movePointer(*wait.pointerRest))
                now = findOnScreen(pattern, area);
            // at still holds the previous look here, and a look that found nothing clears it, so
            // settled needs two hits in succession at one point.
            const bool agreed = now && (!wait.settled || now == at);
            at = now;
            return agreed;
        },
        wait.timeout, wait.interval);
    return found ? at : std::nullopt;
}

}  // namespace tqtest
