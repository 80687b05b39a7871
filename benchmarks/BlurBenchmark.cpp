// The image blur on a 3840x2160 image: blurImage over the whole image (premultiplied
// input, and RGB32 input with its conversion), one report of the editing window's blur
// tool on a 4K capture (conversion, copy, 15 by 15 square, palette), and beside them
// ImageMagick's own blur of the same pixels, run as a separate program in the same run.
//
//   bench_blur [Google Benchmark options]
// Runs on Qt's offscreen platform with a scratch home of its own.

#include "screenshot/editor/SelectionWindowWidget.h"
#include "screenshot/widgets/WidgetResources.h"
#include "screenshot/widgets/annotations/BlurImage.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kRadius = 4;

QTemporaryDir* g_scratch = nullptr;

// The editing window's debug messages would be timed with it and fill the report.
void dropDebugMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

QImage makeImage(QImage::Format format)
{
    QImage image(kWidth, kHeight, format);
    QRandomGenerator random(4321);
    for (int y = 0; y < kHeight; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x)
            line[x] = qRgba(random.bounded(256), random.bounded(256), random.bounded(256), 255);
    }
    return image;
}

void BlurImageWhole(benchmark::State& state, QImage::Format format)
{
    const QImage image = makeImage(format);
    for (auto _ : state) {
        QImage blurred = blurImage(image, image.rect(), kRadius, false);
        benchmark::DoNotOptimize(blurred.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BlurImagePremultiplied(benchmark::State& state)
{
    BlurImageWhole(state, QImage::Format_ARGB32_Premultiplied);
}

void BlurImageRgb32(benchmark::State& state)
{
    BlurImageWhole(state, QImage::Format_RGB32);
}

void EditingWindowBlurReport(benchmark::State& state)
{
    const QString capture = g_scratch->filePath(QStringLiteral("capture.png"));
    if (!QFile::exists(capture) && !makeImage(QImage::Format_RGB32).save(capture)) {
        state.SkipWithError("cannot write the capture");
        return;
    }
    SelectionWindowWidget window(capture, QSize());
    window.setEditMode(SelectionWindowWidget::EDIT_MODE_BLURTOOL_ADD);
    int step = 0;
    for (auto _ : state) {
        // A drag across the capture: each report blurs a new square.
        const double x = 100 + (step % 3000);
        window.receivedBlurToolClicked(QPointF(x, 200 + (step % 1500)));
        ++step;
    }
    benchmark::DoNotOptimize(window.backgroundImage().constBits());
}

// ImageMagick's Gaussian blur of sigma 4 over the same number of pixels (raw RGBA in and
// out, so that no PNG coding is timed), as a separate process.
void ImageMagickBlur(benchmark::State& state)
{
    const QString in = g_scratch->filePath(QStringLiteral("in.raw"));
    const QString out = g_scratch->filePath(QStringLiteral("out.raw"));
    {
        const QImage rgba = makeImage(QImage::Format_RGBA8888);
        QFile file(in);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char*>(rgba.constBits()), rgba.sizeInBytes()) !=
                rgba.sizeInBytes()) {
            state.SkipWithError("cannot write the raw image");
            return;
        }
    }
    const QStringList arguments = {QStringLiteral("-size"),      QStringLiteral("3840x2160"),
                                   QStringLiteral("-depth"),     QStringLiteral("8"),
                                   QStringLiteral("rgba:") + in, QStringLiteral("-blur"),
                                   QStringLiteral("0x4"),        QStringLiteral("rgba:") + out};
    for (auto _ : state) {
        QProcess convert;
        convert.start(QStringLiteral("convert"), arguments);
        if (!convert.waitForFinished(-1) || convert.exitCode() != 0) {
            state.SkipWithError("convert failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

}  // namespace

BENCHMARK(BlurImagePremultiplied)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BlurImageRgb32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EditingWindowBlurReport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImageMagickBlur)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    g_scratch = &scratch;
    // The editing window stores its colour setting: keep the user's own settings apart.
    ::setenv("HOME", qPrintable(scratch.path()), 1);
    ::setenv("XDG_CONFIG_HOME", qPrintable(scratch.filePath(QStringLiteral("config"))), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(dropDebugMessages);
    QApplication application(argc, argv);
    initWidgetResources();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
