#pragma once

#include "support/RgbImage.h"

#include <QPoint>
#include <QRect>

#include <string>

namespace tqtest {

// The capture overlay's grey of a desktop pixel: s = 11 R + 16 G + 5 B, (s >> 7) + (s >> 6).
Rgb overlayGrey(const Rgb& pixel);

// What the overlay should show of the reference desktop, pixel by pixel: the overlay grey
// everywhere, the true colours inside the hovered window (2 pixels in from its edge), the
// red dotted border or grey on that edge; the crosshairs' lines through the pointer are
// not checked.
struct OverlayCheck {
    long mismatches = 0;
    long redDots = 0;
    std::string first;  // the first mismatch, described
};

OverlayCheck checkOverlay(const RgbImage& reference, const RgbImage& shot, const QRect& hovered,
                          const QPoint& pointer);

}  // namespace tqtest
