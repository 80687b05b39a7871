#include "screenshot/overlay/GreyPainter.h"

#include "platform/crash/MappedMemory.h"
#include "platform/process/ParallelFor.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TQ_GREY_SSSE3 1
#endif

namespace {

// The layouts darkened as they are: 32-bit RGB with or without alpha, and 24-bit RGB (a
// desktop grab packed to three bytes a pixel). Any other is converted strip by strip first.
bool isDirect(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_RGB888;
}

QImage::Format stripFormat(const QImage& colour)
{
    if (colour.format() == QImage::Format_RGB32 || colour.format() == QImage::Format_ARGB32)
        return colour.format();
    return colour.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
}

// Darkens `width` pixels of each of `height` rows from `source` into `target` (32-bit
// pixels). Touches no QImage, so that worker threads only read and write the pixels they
// were given.
void darkenRows(const uchar* source, qsizetype sourceStride, uchar* target, qsizetype targetStride,
                int width, int height)
{
    for (int y = 0; y < height; ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source + y * sourceStride);
        QRgb* out = reinterpret_cast<QRgb*>(target + y * targetStride);
        for (int x = 0; x < width; ++x)
            out[x] = GreyPainter::grey(in[x]);
    }
}

// The same from 24-bit pixels (bytes red, green, blue); the grey is opaque.
void darkenPackedRows(const uchar* source, qsizetype sourceStride, uchar* target,
                      qsizetype targetStride, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        const uchar* in = source + y * sourceStride;
        QRgb* out = reinterpret_cast<QRgb*>(target + y * targetStride);
        for (int x = 0; x < width; ++x, in += 3)
            out[x] = GreyPainter::grey(qRgb(in[0], in[1], in[2]));
    }
}

#ifdef TQ_GREY_SSSE3
// Four 24-bit pixels at a time: one shuffle spreads them to 32 bits, two multiply-adds
// weigh red, green and blue, and the grey is copied into the three colour bytes. The same
// integer formula as GreyPainter::grey, so the pixels are those of the plain loop.
__attribute__((target("ssse3"))) void darkenPackedRowsSsse3(const uchar* source,
                                                            qsizetype sourceStride, uchar* target,
                                                            qsizetype targetStride, int width,
                                                            int height)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i weights = _mm_setr_epi8(11, 16, 5, 0, 11, 16, 5, 0, 11, 16, 5, 0, 11, 16, 5, 0);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
    for (int y = 0; y < height; ++y) {
        const uchar* in = source + y * sourceStride;
        QRgb* out = reinterpret_cast<QRgb*>(target + y * targetStride);
        int x = 0;
        // Each load reads 16 bytes for 12: it stops while they all lie in the row.
        for (; x + 6 <= width; x += 4) {
            const __m128i pixels = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x)), spread);
            const __m128i sum = _mm_madd_epi16(_mm_maddubs_epi16(pixels, weights), ones);
            const __m128i v = _mm_add_epi32(_mm_srli_epi32(sum, 7), _mm_srli_epi32(sum, 6));
            const __m128i grey = _mm_or_si128(_mm_or_si128(v, _mm_slli_epi32(v, 8)),
                                              _mm_or_si128(_mm_slli_epi32(v, 16), opaque));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), grey);
        }
        darkenPackedRows(in + 3 * x, sourceStride, reinterpret_cast<uchar*>(out + x), targetStride,
                         width - x, 1);
    }
}
#endif

using DarkenRows = void (*)(const uchar*, qsizetype, uchar*, qsizetype, int, int);

DarkenRows rowsDarkener(QImage::Format source)
{
    if (source != QImage::Format_RGB888)
        return darkenRows;
#ifdef TQ_GREY_SSSE3
    if (__builtin_cpu_supports("ssse3"))
        return darkenPackedRowsSsse3;
#endif
    return darkenPackedRows;
}

const uchar* pixelAt(const uchar* bits, qsizetype stride, const QPoint& point, int bytesPerPixel)
{
    return bits + point.y() * stride + point.x() * qsizetype(bytesPerPixel);
}

const uchar* pixelAt(const QImage& image, const QPoint& point)
{
    return pixelAt(image.constBits(), image.bytesPerLine(), point, image.depth() / 8);
}

// The strip buffer of one paint, of `pixels` 32-bit pixels. A large one comes straight
// from the kernel and goes back to it after the paint: from the heap, a block of that size
// would raise the C library's threshold for mapping large blocks apart, and later blocks
// of the same size (the PNG encoder's) would then stay in the heap after they are freed.
// A small one (a crosshairs repaint) comes from the heap, below that threshold.
class StripBuffer {
public:
    // The C library's initial threshold: smaller blocks never move it.
    static constexpr std::size_t kHeapBytes = 128 * 1024;

    explicit StripBuffer(std::size_t pixels)
    {
        if (pixels * sizeof(QRgb) > kHeapBytes)
            m_memory = platform::MappedMemory(pixels * sizeof(QRgb));
        if (!m_memory.isValid())
            m_heap.resize(pixels);
    }

    uchar* data()
    {
        return static_cast<uchar*>(m_memory.isValid() ? m_memory.data()
                                                      : static_cast<void*>(m_heap.data()));
    }

private:
    platform::MappedMemory m_memory;
    std::vector<QRgb> m_heap;
};

// A strip buffer seen as an image of the strip's size; it does not own the pixels.
QImage stripImage(uchar* buffer, const QSize& size, QImage::Format format)
{
    return QImage(buffer, size.width(), size.height(),
                  qsizetype(size.width()) * qsizetype(sizeof(QRgb)), format);
}

std::size_t largestStrip(const QRect* strips, int count)
{
    std::size_t largest = 0;
    for (int i = 0; i < count; ++i)
        largest = std::max(largest, std::size_t(strips[i].width()) * strips[i].height());
    return largest;
}

// The strips of one rectangle: whole rows, as many as fit in `stripPixels` (at least one),
// and at most `stripRows`.
void appendStrips(const QRect& rect, int stripPixels, int stripRows, std::vector<QRect>& strips)
{
    const int rows = std::clamp(stripPixels / rect.width(), 1, std::max(1, stripRows));
    for (int top = rect.top(); top <= rect.bottom(); top += rows)
        strips.emplace_back(rect.left(), top, rect.width(),
                            std::min(rows, rect.bottom() - top + 1));
}

}  // namespace

GreyPainter::GreyPainter() : m_limits(Limits{}) {}

GreyPainter::GreyPainter(Limits limits) : m_limits(limits) {}

void GreyPainter::darken(const QImage& colour, const QRect& area, QImage& target)
{
    rowsDarkener(colour.format())(pixelAt(colour, area.topLeft()), colour.bytesPerLine(),
                                  target.bits(), target.bytesPerLine(), area.width(),
                                  area.height());
}

void GreyPainter::paint(QPainter& painter, const QImage& colour, const QRegion& region) const
{
    std::vector<QRect> strips;
    qint64 pixels = 0;
    for (const QRect& rect : region) {
        const QRect inside = rect & colour.rect();
        if (inside.isEmpty())
            continue;
        appendStrips(inside, m_limits.stripPixels, m_limits.stripRows, strips);
        pixels += qint64(inside.width()) * inside.height();
    }
    if (strips.empty())
        return;
    if (m_limits.directWrites && paintDirectly(painter, colour, region, pixels))
        return;

    const QPainter::CompositionMode mode = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    paintSerially(painter, colour, strips.data(), static_cast<int>(strips.size()));
    painter.setCompositionMode(mode);
}

bool GreyPainter::paintDirectly(QPainter& painter, const QImage& colour, const QRegion& region,
                                qint64 pixels) const
{
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image)
        return false;
    // The raster engine detached the image when it began, so its pixels are the painter's
    // own and writing them is what drawing there would do.
    QImage* target = static_cast<QImage*>(engine->paintDevice());
    const QImage::Format format = target->format();
    // An opaque source's grey is opaque: any 32-bit target takes it as it is.
    const bool opaque =
        colour.format() == QImage::Format_RGB32 || colour.format() == QImage::Format_RGB888;
    const bool layoutsMatch =
        opaque ? (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                  format == QImage::Format_ARGB32_Premultiplied)
               : (colour.format() == QImage::Format_ARGB32 && format == QImage::Format_ARGB32);
    const QTransform transform = painter.deviceTransform();
    if (!layoutsMatch || painter.opacity() != 1.0 || transform.type() > QTransform::TxTranslate ||
        transform.dx() != std::floor(transform.dx()) ||
        transform.dy() != std::floor(transform.dy()))
        return false;
    const QPoint offset(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));

    // Where the painter may paint, in the target's pixels.
    QRegion area = (region & colour.rect()).translated(offset) & target->rect();
    if (painter.hasClipping())
        area &= painter.clipRegion().translated(offset);
    if (!engine->systemClip().isEmpty())
        area &= engine->systemClip();
    std::vector<QRect> strips;
    for (const QRect& rect : area)
        appendStrips(rect, m_limits.stripPixels, m_limits.stripRows, strips);
    const int count = static_cast<int>(strips.size());

    const uchar* source = colour.constBits();
    const qsizetype sourceStride = colour.bytesPerLine();
    const int sourcePixelBytes = colour.depth() / 8;
    const DarkenRows darkenStrip = rowsDarkener(colour.format());
    uchar* pixelsOut = const_cast<uchar*>(target->constBits());
    const qsizetype targetStride = target->bytesPerLine();
    const auto paintStrip = [&](int i) {
        const QRect& strip = strips[i];
        darkenStrip(pixelAt(source, sourceStride, strip.topLeft() - offset, sourcePixelBytes),
                    sourceStride,
                    const_cast<uchar*>(pixelAt(pixelsOut, targetStride, strip.topLeft(), 4)),
                    targetStride, strip.width(), strip.height());
    };
    // Small areas (the crosshairs' lines, an uncovered window) are written by this thread.
    parallelFor(count, pixels >= m_limits.parallelPixels ? m_limits.workers : 1, paintStrip);
    return true;
}

void GreyPainter::paintSerially(QPainter& painter, const QImage& colour, const QRect* strips,
                                int count) const
{
    const QImage::Format format = stripFormat(colour);
    StripBuffer buffer(largestStrip(strips, count));
    for (int i = 0; i < count; ++i) {
        const QRect& strip = strips[i];
        QImage target = stripImage(buffer.data(), strip.size(), format);
        if (isDirect(colour.format())) {
            darken(colour, strip, target);
        } else {
            // Layouts the overlay never gets (it converts other grabs to 32 bits): only
            // this strip is converted.
            const QImage converted = colour.copy(strip).convertToFormat(format);
            darken(converted, converted.rect(), target);
        }
        painter.drawImage(strip.topLeft(), target);
    }
}
