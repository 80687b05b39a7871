#pragma once

#include "screenshot/widgets/RgbImage.h"

#include <QPoint>
#include <QRect>

#include <string>

// What the overlay should show of the reference desktop, pixel by pixel: the overlay grey
// everywhere, the true colours inside the hovered window (2 pixels in from its edge), the
// red dotted border or grey on that edge; the crosshairs' lines through the pointer are
// not checked.
struct OverlayCheck {
    long mismatches = 0;
    long redDots = 0;
    std::string first;  // the first mismatch, described
};

OverlayCheck checkOverlay(const RgbImage& reference, const RgbImage& shot, const QRect& hovered, const QPoint& pointer);
