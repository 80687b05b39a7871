#include "screenshot/widgets/annotations/BlurImage.h"

#include <QSysInfo>

#include <array>
#include <cstddef>

namespace {

// Weights of the exponential blur by radius - 1, for radius 1 to 17; below 1 the
// filter copies (16), above 17 it smooths most (1).
constexpr std::array<int, 17> kBlurWeights = {14, 10, 8, 6, 5, 5, 4, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2};
constexpr int kBlurWeightNone = 16;
constexpr int kBlurWeightMost = 1;
// The accumulator holds channel values times 16 (4 fractional bits).
constexpr int kBlurShift = 4;
constexpr int kBlurScale = 1 << kBlurShift;
constexpr qsizetype kPixelBytes = 4;

int blurWeight(int radius)
{
    if (radius < 1)
        return kBlurWeightNone;
    if (radius > static_cast<int>(kBlurWeights.size()))
        return kBlurWeightMost;
    return kBlurWeights[static_cast<std::size_t>(radius - 1)];
}

// One pass of the filter along a line of pixels: count pixels starting at first, step
// bytes apart; the first pixel seeds the accumulator and keeps its value.
void blurLine(uchar* first, int count, qsizetype step, int weight)
{
    int accumulator = *first * kBlurScale;
    uchar* p = first;
    for (int i = 1; i < count; ++i) {
        p += step;
        accumulator += ((*p * kBlurScale - accumulator) * weight) / kBlurScale;
        *p = static_cast<uchar>(accumulator >> kBlurShift);
    }
}

}  // namespace

QImage blurImage(const QImage& image, const QRect& rect, int radius, bool alphaOnly)
{
    const int weight = blurWeight(radius);
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        throw BadImageAlloc();

    // The passes run from the rectangle's first row and column to its last: one whose width
    // or height is not positive has no line to run along (intersected() would turn it
    // around instead).
    if (rect.width() <= 0 || rect.height() <= 0)
        return result;
    // A rectangle reaching past the image would make the passes write outside its pixels.
    const QRect area = rect.intersected(result.rect());
    if (area.isEmpty())
        return result;
    const int r1 = area.top();
    const int r2 = area.bottom();
    const int c1 = area.left();
    const int c2 = area.right();
    const int rows = r2 - r1 + 1;
    const int columns = c2 - c1 + 1;
    const qsizetype line = result.bytesPerLine();
    uchar* bits = result.bits();
    // The bytes of a pixel in memory; in a 32-bit pixel the alpha byte is the most
    // significant one, wherever that lies in memory.
    const int alphaByte = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 3 : 0;
    const int firstChannel = alphaOnly ? alphaByte : 0;
    const int lastChannel = alphaOnly ? alphaByte : 3;
    const auto at = [&](int row, int column, int channel) {
        return bits + row * line + column * kPixelBytes + channel;
    };

    for (int channel = firstChannel; channel <= lastChannel; ++channel) {
        for (int column = c1; column <= c2; ++column)
            blurLine(at(r1, column, channel), rows, line, weight);
        for (int row = r1; row <= r2; ++row)
            blurLine(at(row, c1, channel), columns, kPixelBytes, weight);
        for (int column = c1; column <= c2; ++column)
            blurLine(at(r2, column, channel), rows, -line, weight);
        for (int row = r1; row <= r2; ++row)
            blurLine(at(row, c2, channel), columns, -kPixelBytes, weight);
    }
    return result;
}
