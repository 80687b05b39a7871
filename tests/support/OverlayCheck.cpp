/*
 * Compares a screenshot of the overlay with the plain desktop, deciding for each pixel by its
 * place whether true colour, grey or a border dot is expected. The result holds counts and a
 * description of the first mismatch only.
 */
#include "support/OverlayCheck.h"

#include <cstdlib>
#include <sstream>

namespace tqtest {

namespace {

const Rgb kRed{255, 0, 0};

}  // namespace

Rgb overlayGrey(const Rgb& pixel)
{
    // The weights add up to 32, so white gives s = 8160 and a grey of 63 + 127 = 190, which fits a
    // byte.
    const unsigned s = 11u * pixel.r + 16u * pixel.g + 5u * pixel.b;
    const auto v = static_cast<std::uint8_t>((s >> 7) + (s >> 6));
    return Rgb{v, v, v};
}

OverlayCheck checkOverlay(const RgbImage& reference, const RgbImage& shot, const QRect& hovered,
                          const QPoint& pointer)
{
    OverlayCheck check;
    // Both images are indexed with the same coordinates below, so unequal sizes end the check as
    // one mismatch.
    if (shot.width() != reference.width() || shot.height() != reference.height()) {
        check.mismatches = 1;
        check.first = "size differs";
        return check;
    }
    const QRect inside = hovered.adjusted(2, 2, -2, -2);
    for (int y = 0; y < reference.height(); ++y) {
        for (int x = 0; x < reference.width(); ++x) {
            // The crosshairs' lines run through the pointer.
            if (std::abs(x - pointer.x()) <= 1 || std::abs(y - pointer.y()) <= 1)
                continue;
            const Rgb want = reference.at(x, y);
            const Rgb got = shot.at(x, y);
            bool ok;
            if (inside.contains(x, y)) {
                ok = got == want;
            } else if (hovered.contains(x, y)) {
                // The dotted border: red dots over the grey.
                ok = got == kRed || got == overlayGrey(want);
                // An entirely grey border passes as well, so a caller that needs dots must look at
                // this count.
                check.redDots += got == kRed;
            } else {
                ok = got == overlayGrey(want);
            }
            // The increment runs only for a bad pixel, and the old value 0 marks the first one.
            if (!ok && check.mismatches++ == 0) {
                std::ostringstream what;
                what << "at (" << x << ", " << y << "): " << int(got.r) << "," << int(got.g) << ","
                     << int(got.b) << " for desktop " << int(want.r) << "," << int(want.g) << ","
                     << int(want.b);
                check.first = what.str();
            }
        }
    }
    return check;
}

}  // namespace tqtest
