#pragma once

#include "support/RgbImage.h"

#include <QPoint>
#include <QRect>

#include <optional>

namespace tqtest {

// The blue of the overlay's selection frame (and of its bar's border).
constexpr Rgb kSelectionBlue{69, 213, 248};

// One pixel of the current DISPLAY's root window, read straight from the X server;
// nothing when it cannot be read.
std::optional<Rgb> rootPixel(const QPoint& at);

// True once the selection's 4-pixel blue frame runs along the left and top edges of rect.
bool selectionFrameShown(const QRect& rect);

}  // namespace tqtest
