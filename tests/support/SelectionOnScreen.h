#pragma once

#include "support/RgbImage.h"

#include <QPoint>
#include <QRect>

#include <chrono>
#include <optional>

namespace tqtest {

// The blue of the overlay's selection frame (and of its bar's border).
constexpr Rgb kSelectionBlue{69, 213, 248};

// One pixel of the current DISPLAY's root window, read straight from the X server;
// nothing when it cannot be read.
std::optional<Rgb> rootPixel(const QPoint& at);

// True once the selection's 4-pixel blue frame runs along the left and top edges of rect.
bool selectionFrameShown(const QRect& rect);

// The capture button of the selection bar below a selection whose frame ends at
// frameBottom (the frame's last row), on a desktop of one colour, `desktop`, that the
// overlay greys: the bar's hint text starts under the button, so the first light pixel of
// the hint's rows tells where the bar begins. The bar drops down in steps before its
// buttons take clicks: the button is taken once two looks in a row agree. Nothing when
// they do not within `timeout`.
std::optional<QPoint> selectionBarCaptureButton(
    int frameBottom, const Rgb& desktop,
    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

}  // namespace tqtest
