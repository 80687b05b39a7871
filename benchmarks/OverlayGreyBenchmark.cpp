// The capture overlay's grey of a 3840x2160 desktop image painted into a window-sized
// 32-bit image, as the overlay's backing store receives it:
// - GreyPainterFirstPaint: the whole desktop (the overlay's first paint), darkened in
//   strips by the worker threads while this thread draws them (GreyPainter).
// - GreyPainterCrosshairs: what one move of the crosshairs repaints (two lines of 5 px).
// - ...Packed: the same from the desktop packed in 24 bits (RGB888), as the grab arrives.
// - PackGrab: converting the 32-bit grab into 24 bits (QImage::convertToFormat), into
//   fresh memory each time as at start-up.
// - SelectionRepaint/<0: RGB32, 1: RGB888>: one repaint of a selection covering the whole
//   desktop, whose background is the desktop's region under it as a texture brush.
// - FormerGreyCopyAndFill, FormerCrosshairs: the former path, a full-size grey copy
//   (made on four threads) drawn as the window's background brush.
//
//   bench_overlay_grey [Google Benchmark options]
// Runs on Qt's offscreen platform.

#include "screenshot/image/ImageRegion.h"
#include "screenshot/overlay/GreyPainter.h"

#include <benchmark/benchmark.h>

#include <QBrush>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegion>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kFormerWorkers = 4;
// Half the crosshairs' repaint: a line and the pixels either side of it.
constexpr int kLineReach = 2;

// A photo-like desktop: a gradient with grain, so that the grey differs everywhere.
QImage makeDesktop()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QRandomGenerator random(1234);
    for (int y = 0; y < kHeight; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const int grain = random.bounded(40);
            line[x] = qRgb((58 * (kHeight - y) + 28 * y) / kHeight + grain,
                           (110 * (kHeight - y) + 42 * y) / kHeight + grain,
                           (165 * (kHeight - y) + 58 * y) / kHeight + grain);
        }
    }
    return image;
}

QImage makePackedDesktop()
{
    return makeDesktop().convertToFormat(QImage::Format_RGB888);
}

void firstPaint(benchmark::State& state, const QImage& desktop)
{
    QImage window(desktop.size(), QImage::Format_RGB32);
    const GreyPainter grey;
    for (auto _ : state) {
        QPainter painter(&window);
        grey.paint(painter, desktop, QRegion(desktop.rect()));
    }
    benchmark::DoNotOptimize(window.constBits());
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void GreyPainterFirstPaint(benchmark::State& state)
{
    firstPaint(state, makeDesktop());
}

void GreyPainterFirstPaintPacked(benchmark::State& state)
{
    firstPaint(state, makePackedDesktop());
}

// The old and the new lines of a pointer that moved by one pixel.
QRegion crosshairsRepaint(int step)
{
    const QPoint at(1000 + step % 1000, 500 + step % 1000);
    QRegion lines;
    for (const QPoint& p : {at, at + QPoint(1, 1)}) {
        lines += QRect(p.x() - kLineReach, 0, 2 * kLineReach + 1, kHeight);
        lines += QRect(0, p.y() - kLineReach, kWidth, 2 * kLineReach + 1);
    }
    return lines;
}

void crosshairs(benchmark::State& state, const QImage& desktop)
{
    QImage window(desktop.size(), QImage::Format_RGB32);
    const GreyPainter grey;
    int step = 0;
    for (auto _ : state) {
        const QRegion lines = crosshairsRepaint(step++);
        // Qt clips a widget's painter to the region being painted.
        QPainter painter(&window);
        painter.setClipRegion(lines);
        grey.paint(painter, desktop, lines);
    }
    benchmark::DoNotOptimize(window.constBits());
}

void GreyPainterCrosshairs(benchmark::State& state)
{
    crosshairs(state, makeDesktop());
}

void GreyPainterCrosshairsPacked(benchmark::State& state)
{
    crosshairs(state, makePackedDesktop());
}

void PackGrab(benchmark::State& state)
{
    const QImage desktop = makeDesktop();
    for (auto _ : state) {
        const QImage packed = desktop.convertToFormat(QImage::Format_RGB888);
        benchmark::DoNotOptimize(packed.constBits());
    }
    state.SetBytesProcessed(state.iterations() * desktop.sizeInBytes());
}

void SelectionRepaint(benchmark::State& state)
{
    const QImage desktop = state.range(0) == 0 ? makeDesktop() : makePackedDesktop();
    QImage window(desktop.size(), QImage::Format_RGB32);
    // As the selection sets its palette and Qt fills its background.
    const QBrush background(ImageRegion::shared(desktop, desktop.rect()));
    for (auto _ : state) {
        QPainter painter(&window);
        painter.fillRect(window.rect(), background);
    }
    benchmark::DoNotOptimize(window.constBits());
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void formerGreyRows(const uchar* source, uchar* target, qsizetype stride, int first, int last)
{
    for (int y = first; y < last; ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source + y * stride);
        QRgb* out = reinterpret_cast<QRgb*>(target + y * stride);
        for (int x = 0; x < kWidth; ++x)
            out[x] = GreyPainter::grey(in[x]);
    }
}

void FormerGreyCopyAndFill(benchmark::State& state)
{
    const QImage desktop = makeDesktop();
    QImage window(desktop.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QImage copy(desktop.size(), desktop.format());
        const uchar* source = desktop.constBits();
        uchar* target = copy.bits();
        std::vector<std::thread> threads;
        for (int i = 1; i < kFormerWorkers; ++i)
            threads.emplace_back(formerGreyRows, source, target, desktop.bytesPerLine(),
                                 kHeight * i / kFormerWorkers, kHeight * (i + 1) / kFormerWorkers);
        formerGreyRows(source, target, desktop.bytesPerLine(), 0, kHeight / kFormerWorkers);
        for (std::thread& thread : threads)
            thread.join();
        // As Qt fills a window's background from its palette brush.
        QPainter painter(&window);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(window.rect(), QBrush(copy));
    }
    benchmark::DoNotOptimize(window.constBits());
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void FormerCrosshairs(benchmark::State& state)
{
    const QImage desktop = makeDesktop();
    QImage copy(desktop.size(), desktop.format());
    formerGreyRows(desktop.constBits(), copy.bits(), desktop.bytesPerLine(), 0, kHeight);
    QImage window(desktop.size(), QImage::Format_RGB32);
    const QBrush background(copy);
    int step = 0;
    for (auto _ : state) {
        const QRegion lines = crosshairsRepaint(step++);
        QPainter painter(&window);
        painter.setClipRegion(lines);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& rect : lines)
            painter.fillRect(rect, background);
    }
    benchmark::DoNotOptimize(window.constBits());
}

}  // namespace

BENCHMARK(GreyPainterFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GreyPainterCrosshairs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(GreyPainterFirstPaintPacked)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GreyPainterCrosshairsPacked)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(PackGrab)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SelectionRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FormerGreyCopyAndFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FormerCrosshairs)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
