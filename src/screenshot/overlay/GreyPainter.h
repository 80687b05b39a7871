#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>

class QPainter;
class QRegion;

// Paints the capture overlay's darkened grey of a desktop image straight from the
// true-colour image, so that no grey copy of the desktop is kept: at 4K such a copy is
// 33 MB. When the painter paints into a 32-bit image at whole-pixel offsets (a window's
// raster backing store), the grey is written straight into that image's pixels under the
// painter's clip, a large area (the overlay's first paint) by several threads at once,
// which also share the first touch of the backing store's pages. Otherwise (a target of
// another layout, a scaled or translucent painter) the area is darkened strip by strip
// into a small buffer, each strip drawn as soon as it is ready.
class GreyPainter {
public:
    // Pixels in one strip buffer (256 KB of 32-bit pixels: it stays in the processor's
    // cache between darkening and drawing).
    static constexpr int kStripPixels = 64 * 1024;
    // Rows in one strip at most. Qt draws an image of more rows than about a hundred by
    // handing its rows to its thread pool, which costs far more than a narrow strip's
    // pixels (a crosshairs line down the whole screen).
    static constexpr int kStripRows = 64;
    // Threads that write the grey of a large area straight into the painter's image, at
    // most one per processor. The first paint of a 4K overlay also takes the first touch of
    // every page of the window's backing store, so it gains from more than a few.
    static constexpr int kWorkers = 8;
    // Areas of at least this many pixels are shared by the workers; smaller ones (the
    // crosshairs' lines, an uncovered window) are written by the painting thread alone.
    static constexpr int kParallelPixels = 512 * 1024;

    struct Limits {
        int stripPixels = kStripPixels;
        int stripRows = kStripRows;
        int workers = kWorkers;
        int parallelPixels = kParallelPixels;
        // Whether the grey may be written straight into the painter's own image.
        bool directWrites = true;
    };

    GreyPainter();
    explicit GreyPainter(Limits limits);

    // The overlay grey of one pixel: s = 11 R + 16 G + 5 B; the pixel keeps its alpha and
    // red, green and blue all become (s >> 7) + (s >> 6), from 0 to 190.
    static QRgb grey(QRgb pixel)
    {
        // Integer weights summing to 32 (about 0.34 R + 0.5 G + 0.16 B); the shifts scale
        // by 3/128, so white becomes 190 and the overlay is darker than the screen.
        const unsigned s = 11u * qRed(pixel) + 16u * qGreen(pixel) + 5u * qBlue(pixel);
        const unsigned v = (s >> 7) + (s >> 6);
        return (pixel & 0xff000000u) | (v << 16) | (v << 8) | v;
    }

    // Darkens `area` (inside the image) of an RGB32, ARGB32 or RGB888 image into `target`,
    // an image of the area's size in the same format (RGB32 for an RGB888 image).
    static void darken(const QImage& colour, const QRect& area, QImage& target);

    // Paints the grey of `colour` under `region` with `painter`, whose coordinates are the
    // image's; what lies outside the image is left alone. The pixels are written as they
    // are (QPainter::CompositionMode_Source), as a window's background is.
    void paint(QPainter& painter, const QImage& colour, const QRegion& region) const;

private:
    // False when the painter's target cannot take the grey directly; nothing was painted.
    bool paintDirectly(QPainter& painter, const QImage& colour, const QRegion& region,
                       qint64 pixels) const;
    void paintSerially(QPainter& painter, const QImage& colour, const QRect* strips,
                       int count) const;

    Limits m_limits;
};
