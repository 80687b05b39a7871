// The overlay's grey of the desktop image, darkened at paint time in strips, on several
// threads for a large area.
#include "screenshot/overlay/GreyPainter.h"

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// The grey written out on its own here: s = 11 R + 16 G + 5 B, (s >> 7) + (s >> 6).
QRgb expectedGrey(int r, int g, int b)
{
    const unsigned s = 11u * r + 16u * g + 5u * b;
    const int v = static_cast<int>((s >> 7) + (s >> 6));
    return qRgb(v, v, v);
}

// Every pixel differs from its neighbours, so a strip drawn one row or column off shows.
// Written pixel by pixel in its own layout: a conversion of the whole image would run on
// Qt's thread pool, whose hand-overs ThreadSanitizer cannot see.
QImage patternImage(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    return image;
}

QRgb expectedAt(int x, int y)
{
    return expectedGrey(x % 256, y % 256, (x * y) % 256);
}

TEST(GreyPainter, DarkensEveryPixelAndKeepsItsAlpha)
{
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
    QImage grey(colour.size(), colour.format());
    GreyPainter::darken(colour, colour.rect(), grey);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(grey.pixel(i, 0), cases[i].out) << i;
        EXPECT_EQ(GreyPainter::grey(cases[i].in), cases[i].out) << i;
    }
    // From 24 bits into 32-bit RGB: the same grey, opaque.
    QImage packed(4, 1, QImage::Format_RGB888);
    for (int i = 0; i < 4; ++i)
        packed.setPixel(i, 0, cases[i].in);
    QImage packedGrey(packed.size(), QImage::Format_RGB32);
    GreyPainter::darken(packed, packed.rect(), packedGrey);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(packedGrey.pixel(i, 0), cases[i].out | 0xff000000u) << i;
}

struct PaintCase {
    const char* name;
    GreyPainter::Limits limits;
    QImage::Format format;
};

void PrintTo(const PaintCase& c, std::ostream* os)
{
    *os << c.name;
}

const PaintCase kPaintCases[] = {
    {"OneThread",
     {GreyPainter::kStripPixels, GreyPainter::kStripRows, 1, GreyPainter::kParallelPixels},
     QImage::Format_RGB32},
    {"Workers", {}, QImage::Format_RGB32},
    // Strips of one or two rows, many more of them than workers.
    {"WorkersOnNarrowStrips", {2000, 64, 3, 1}, QImage::Format_RGB32},
    // Strips cut by their number of rows, not by their pixels.
    {"WorkersOnFewRows", {1 << 20, 5, 3, 1}, QImage::Format_RGB32},
    // More workers than strips.
    {"MoreWorkersThanStrips", {1 << 20, 1000, 16, 1}, QImage::Format_RGB32},
    {"WorkersOnAlphaImage", {4096, 64, 4, 1}, QImage::Format_ARGB32},
    // The desktop grab packed in 24 bits, darkened as it is.
    {"PackedOneThread",
     {GreyPainter::kStripPixels, GreyPainter::kStripRows, 1, GreyPainter::kParallelPixels},
     QImage::Format_RGB888},
    {"PackedWorkers", {}, QImage::Format_RGB888},
    {"PackedWorkersOnNarrowStrips", {2000, 64, 3, 1}, QImage::Format_RGB888},
    {"PackedMoreWorkersThanStrips", {1 << 20, 1000, 16, 1}, QImage::Format_RGB888},
    // A layout the overlay never gets is converted strip by strip.
    {"OtherLayout", {4096, 64, 4, 1}, QImage::Format_BGR888},
};

class GreyPainting : public ::testing::TestWithParam<PaintCase> {};

// Paints `colour` through a painter on `target` that is moved by `offset` and clipped to
// `clip` (in the painter's coordinates); counts the pixels that differ from the grey
// inside region & clip (moved) and from `untouched` elsewhere.
long paintAndCountWrong(const GreyPainter::Limits& limits, const QImage& colour,
                        const QRegion& region, const QPoint& offset, const QRect& clip,
                        std::string* first)
{
    const QRgb untouched = qRgb(1, 2, 3);
    QImage target(1100, 800, QImage::Format_RGB32);
    target.fill(untouched);
    {
        QPainter painter(&target);
        painter.translate(offset);
        if (!clip.isNull())
            painter.setClipRect(clip);
        GreyPainter(limits).paint(painter, colour, region);
    }
    QRegion painted = region & colour.rect();
    if (!clip.isNull())
        painted &= clip;
    painted.translate(offset);
    long wrong = 0;
    for (int y = 0; y < target.height(); ++y) {
        for (int x = 0; x < target.width(); ++x) {
            const QRgb expected = painted.contains(QPoint(x, y))
                                      ? expectedAt(x - offset.x(), y - offset.y())
                                      : untouched;
            if (target.pixel(x, y) == expected)
                continue;
            if (wrong++ == 0)
                *first = std::to_string(x) + "," + std::to_string(y);
        }
    }
    return wrong;
}

TEST_P(GreyPainting, PaintsTheGreyExactlyWhereAskedAndNothingElse)
{
    const PaintCase& c = GetParam();
    // An odd size, so that rows split unevenly into strips and among the threads.
    const QImage colour = patternImage(1031, 777, c.format);
    // A painted area may reach past the image (a widget larger than its image): only the
    // image's part is painted.
    QRegion region(0, 0, 1031, 500);
    region += QRect(17, 500, 301, 277);
    region += QRect(900, 650, 400, 400);
    const struct {
        const char* name;
        QPoint offset;
        QRect clip;
    } placements[] = {
        {"as it is", {}, {}},
        // A child widget's painter is moved and clipped on the way to the window's image.
        {"moved and clipped", {30, 20}, {5, 480, 1000, 200}},
    };
    // Straight into the painter's image, and drawn from strip buffers.
    for (const bool direct : {true, false}) {
        for (const auto& placement : placements) {
            SCOPED_TRACE(std::string(direct ? "direct, " : "strips, ") + placement.name);
            GreyPainter::Limits limits = c.limits;
            limits.directWrites = direct;
            std::string first;
            EXPECT_EQ(paintAndCountWrong(limits, colour, region, placement.offset, placement.clip,
                                         &first),
                      0)
                << "first at " << first;
        }
    }
}

// The grey of a 24-bit image is the grey of the same pixels in 32 bits, byte for byte,
// whichever way it is painted and into whichever 32-bit target.
TEST(GreyPainter, PackedImageGivesTheSameGreyAsThirtyTwoBits)
{
    const QImage wide = patternImage(1031, 777, QImage::Format_RGB32);
    QImage packed(wide.size(), QImage::Format_RGB888);
    for (int y = 0; y < wide.height(); ++y)
        for (int x = 0; x < wide.width(); ++x)
            packed.setPixel(x, y, wide.pixel(x, y));
    const QRegion region = QRegion(0, 0, 1031, 777) - QRegion(100, 100, 333, 222);
    for (const QImage::Format targetFormat :
         {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
        for (const bool direct : {true, false}) {
            SCOPED_TRACE(std::to_string(int(targetFormat)) + (direct ? " direct" : " strips"));
            GreyPainter::Limits limits;
            limits.directWrites = direct;
            limits.parallelPixels = 1;
            QImage fromWide(wide.size(), targetFormat);
            QImage fromPacked(wide.size(), targetFormat);
            fromWide.fill(qRgb(1, 2, 3));
            fromPacked.fill(qRgb(1, 2, 3));
            {
                QPainter painter(&fromWide);
                GreyPainter(limits).paint(painter, wide, region);
            }
            {
                QPainter painter(&fromPacked);
                GreyPainter(limits).paint(painter, packed, region);
            }
            EXPECT_TRUE(fromWide == fromPacked);
            EXPECT_EQ(fromPacked.pixel(500, 700), expectedAt(500, 700));
            EXPECT_EQ(fromPacked.pixel(200, 200), qRgb(1, 2, 3));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, GreyPainting, ::testing::ValuesIn(kPaintCases),
                         [](const ::testing::TestParamInfo<PaintCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
