// The overlay's darkened copy of the desktop image, computed on several threads.
#include "screenshot/Manager.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

TEST(GreyImage, DarkensEveryPixelAndKeepsItsAlpha)
{
    // The weights 11, 16 and 5 add up to 32, so white gives s = 32 * 255 = 8160 and 63 + 127 =
    // 190, the brightest grey possible.
    const struct {
        QRgb in;
        QRgb out;
    } cases[] = {
        {qRgba(255, 255, 255, 255), qRgba(190, 190, 190, 255)},
        {qRgba(0, 0, 0, 255), qRgba(0, 0, 0, 255)},
        // s = 11 * 200 = 2200: 17 + 34.
        {qRgba(200, 0, 0, 128), qRgba(51, 51, 51, 128)},
        // s = 16 * 255 + 5 * 255 = 5355: 41 + 83.
        {qRgba(0, 255, 255, 7), qRgba(124, 124, 124, 7)},
    };
    QImage colour(4, 1, QImage::Format_ARGB32);
    for (int i = 0; i < 4; ++i)
        colour.setPixel(i, 0, cases[i].in);
    const QImage grey = Manager::makeGrey(colour);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(grey.pixel(i, 0), cases[i].out) << i;
}

TEST(GreyImage, CoversEveryRowOfALargeImage)
{
    // An odd height, so that the rows do not split evenly among the threads.
    QImage colour(1031, 777, QImage::Format_RGB32);
    for (int y = 0; y < colour.height(); ++y)
        for (int x = 0; x < colour.width(); ++x)
            colour.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    const QImage grey = Manager::makeGrey(colour);
    ASSERT_EQ(grey.size(), colour.size());
    ASSERT_EQ(grey.format(), colour.format());
    // Counted rather than expected pixel by pixel, so that a broken band of rows gives one failure
    // instead of up to 801087.
    long wrong = 0;
    for (int y = 0; y < colour.height(); ++y) {
        for (int x = 0; x < colour.width(); ++x) {
            // Each shift drops its own remainder, so the sum must not be folded into 3 * s / 128.
            // At x = 300, y = 2 the colour is (44, 2, 88): s = 484 + 32 + 440 = 956, and 7 + 14 =
            // 21, where the folded form gives 22.
            const unsigned s = 11u * (x % 256) + 16u * (y % 256) + 5u * ((x * y) % 256);
            const int v = static_cast<int>((s >> 7) + (s >> 6));
            wrong += grey.pixel(x, y) != qRgb(v, v, v);
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
