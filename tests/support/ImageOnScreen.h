#pragma once

#include "support/ImagePattern.h"

#include <QPoint>
#include <QRect>

#include <chrono>
#include <optional>

namespace tqtest {

// Where an image (a button's icon) shows on the screen, read from the root window: the
// centre of its one place, which is where a user clicks it.

// The centre of the one place in `area` of the screen (the part of it on the root) where
// the pattern shows; nothing when it shows nowhere there, or in more than one place.
std::optional<QPoint> findOnScreen(const ImagePattern& pattern, const QRect& area);

struct OnScreenWait {
    std::chrono::milliseconds timeout{10000};
    std::chrono::milliseconds interval{100};
    // Where the pointer is put before each look, so that it hovers no button (a hovered
    // button shows another image); nothing: it is left where it is.
    std::optional<QPoint> pointerRest;
    // Found only once two looks in a row agree: a bar that drops down in steps has come
    // to rest.
    bool settled = false;
};

// Looks with findOnScreen until the pattern shows; its centre, nothing when the time ran
// out first.
std::optional<QPoint> waitForOnScreen(const ImagePattern& pattern, const QRect& area,
                                      const OnScreenWait& wait = {});

}  // namespace tqtest
