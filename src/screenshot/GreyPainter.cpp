#include "screenshot/GreyPainter.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The 32-bit layouts darkened in place; any other is converted strip by strip first.
bool isDirect(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32;
}

QImage::Format stripFormat(const QImage& colour)
{
    if (isDirect(colour.format()))
        return colour.format();
    return colour.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
}

// Darkens `width` pixels of each of `height` rows from `source` into `target`. Touches no
// QImage, so that worker threads only read and write the pixels they were given.
void darkenRows(const uchar* source, qsizetype sourceStride, uchar* target,
                qsizetype targetStride, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source + y * sourceStride);
        QRgb* out = reinterpret_cast<QRgb*>(target + y * targetStride);
        for (int x = 0; x < width; ++x)
            out[x] = GreyPainter::grey(in[x]);
    }
}

const uchar* pixelAt(const uchar* bits, qsizetype stride, const QPoint& point)
{
    return bits + point.y() * stride + point.x() * qsizetype(sizeof(QRgb));
}

// A strip buffer seen as an image of the strip's size; it does not own the pixels.
QImage stripImage(std::vector<QRgb>& buffer, const QSize& size, QImage::Format format)
{
    return QImage(reinterpret_cast<uchar*>(buffer.data()), size.width(), size.height(),
                  qsizetype(size.width()) * qsizetype(sizeof(QRgb)), format);
}

// The strips of one rectangle: whole rows, as many as fit in `stripPixels` (at least one).
void appendStrips(const QRect& rect, int stripPixels, std::vector<QRect>& strips)
{
    const int rows = std::max(1, stripPixels / rect.width());
    for (int top = rect.top(); top <= rect.bottom(); top += rows)
        strips.emplace_back(rect.left(), top, rect.width(), std::min(rows, rect.bottom() - top + 1));
}

}  // namespace

GreyPainter::GreyPainter() : m_limits(Limits{}) {}

GreyPainter::GreyPainter(Limits limits) : m_limits(limits) {}

void GreyPainter::darken(const QImage& colour, const QRect& area, QImage& target)
{
    darkenRows(pixelAt(colour.constBits(), colour.bytesPerLine(), area.topLeft()),
               colour.bytesPerLine(), target.bits(), target.bytesPerLine(), area.width(),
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
        appendStrips(inside, m_limits.stripPixels, strips);
        pixels += qint64(inside.width()) * inside.height();
    }
    if (strips.empty())
        return;

    const QPainter::CompositionMode mode = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const int count = static_cast<int>(strips.size());
    const bool parallel = m_limits.workers > 1 && pixels >= m_limits.parallelPixels &&
                          count > 1 && isDirect(colour.format());
    if (!parallel || !paintInParallel(painter, colour, strips.data(), count))
        paintSerially(painter, colour, strips.data(), count);
    painter.setCompositionMode(mode);
}

void GreyPainter::paintSerially(QPainter& painter, const QImage& colour, const QRect* strips,
                                int count) const
{
    const QImage::Format format = stripFormat(colour);
    std::vector<QRgb> buffer;
    for (int i = 0; i < count; ++i) {
        const QRect& strip = strips[i];
        buffer.resize(std::max(buffer.size(), std::size_t(strip.width()) * strip.height()));
        QImage target = stripImage(buffer, strip.size(), format);
        if (isDirect(colour.format())) {
            darken(colour, strip, target);
        } else {
            // Layouts the overlay never gets (it converts its grab to 32 bits): only this
            // strip is converted.
            const QImage converted = colour.copy(strip).convertToFormat(format);
            darken(converted, converted.rect(), target);
        }
        painter.drawImage(strip.topLeft(), target);
    }
}

bool GreyPainter::paintInParallel(QPainter& painter, const QImage& colour, const QRect* strips,
                                  int count) const
{
    // Strip i is darkened into buffer i % buffers by whichever worker takes it, once strip
    // i - buffers, the last one in that buffer, has been drawn; this thread draws the
    // strips in order as they become ready.
    const int workers = std::min(m_limits.workers, count);
    const int buffers = workers * kBuffersPerWorker;
    std::size_t largest = 0;
    for (int i = 0; i < count; ++i)
        largest = std::max(largest, std::size_t(strips[i].width()) * strips[i].height());
    std::vector<std::vector<QRgb>> buffer(buffers, std::vector<QRgb>(largest));

    // The image's pixels are read through a pointer taken here: the workers touch no QImage.
    const uchar* source = colour.constBits();
    const qsizetype stride = colour.bytesPerLine();
    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable drawnOne;
    std::vector<int> darkened(buffers, -1);  // the strip each buffer holds, once darkened
    int next = 0;  // the next strip to take
    int drawn = 0;  // strips drawn so far

    auto work = [&] {
        for (;;) {
            int index = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (next >= count)
                    return;
                index = next++;
                drawnOne.wait(lock, [&] { return index < drawn + buffers; });
            }
            const QRect& strip = strips[index];
            darkenRows(pixelAt(source, stride, strip.topLeft()), stride,
                       reinterpret_cast<uchar*>(buffer[index % buffers].data()),
                       qsizetype(strip.width()) * qsizetype(sizeof(QRgb)), strip.width(),
                       strip.height());
            {
                std::lock_guard<std::mutex> lock(mutex);
                darkened[index % buffers] = index;
            }
            ready.notify_one();
        }
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer workers do the same work; with none the caller paints serially.
            break;
        }
    }
    if (threads.empty())
        return false;

    for (int index = 0; index < count; ++index) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] { return darkened[index % buffers] == index; });
        }
        painter.drawImage(strips[index].topLeft(),
                          stripImage(buffer[index % buffers], strips[index].size(),
                                     colour.format()));
        {
            std::lock_guard<std::mutex> lock(mutex);
            drawn = index + 1;
        }
        drawnOne.notify_all();
    }
    for (std::thread& thread : threads)
        thread.join();
    return true;
}
