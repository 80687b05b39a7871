// Capture to editing window on a 3840x2160 desktop: from the capture click (the selected
// area rendered by the region selection from the desktop image, written as the capture PNG) to the editing window
// shown on it, as the program does it (PngFile::write, the window given the image the file
// was written from) and, for comparison, the former path (Qt's PNG writer at the same
// level, the window reading the file again); beside it, in the same run on the same
// desktop, maim and ImageMagick's import grab and write it, and the ratios are printed.
// A table of libpng's filters at a few levels shows what each costs and saves.
//
// Run by benchmarks/capture_to_editor.sh, which starts the Xvfb and a scratch home.
//   bench_capture_to_editor [runs]

#include "screenshot/editor/SelectionWindowWidget.h"
#include "screenshot/image/PngFile.h"
#include "screenshot/overlay/SelectionWidget.h"
#include "screenshot/widgets/WidgetResources.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageWriter>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <QWindow>

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The painted desktop, the label showing it and the region selection all use this one size, so the
// selection covers the whole grab only while the X screen is 3840x2160 too.
constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kExposeTimeoutMs = 20000;

// A desktop as a user has one: a photographic wallpaper, windows full of text, one
// with a photo in it.
QImage makeDesktop()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    // The fixed seed gives the same noise, text cuts and grain on every run, so encode times and
    // file sizes can be compared between runs.
    QRandomGenerator random(20240601);
    // Wallpaper: smooth colour waves with a little sensor noise.
    for (int y = 0; y < kHeight; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const double u = x / 400.0;
            const double v = y / 300.0;
            const int noise = static_cast<int>(random.bounded(7)) - 3;
            // The waves alone keep red within 0 to 180 (90 plus or minus 60 and 30). Noise of -3
            // to 3 can push it below zero, which the clamp stops before qRgb would mask the value
            // to a bright one.
            const int r = std::clamp(
                static_cast<int>(90 + 60 * std::sin(u) + 30 * std::cos(v * 1.3)) + noise, 0, 255);
            const int g =
                std::clamp(static_cast<int>(110 + 50 * std::sin(u * 0.7 + v)) + noise, 0, 255);
            const int b =
                std::clamp(static_cast<int>(150 + 70 * std::cos(v - u * 0.4)) + noise, 0, 255);
            line[x] = qRgb(r, g, b);
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    painter.setFont(font);
    // All five rectangles fit in 3840x2160 and are painted in this order, so the last one partly
    // covers the second, as stacked windows do.
    const QRect windows[] = {QRect(120, 90, 1500, 1100), QRect(1800, 150, 1700, 900),
                             QRect(400, 1300, 1300, 780), QRect(2000, 1150, 1600, 900),
                             QRect(2900, 60, 850, 500)};
    const QString words = QStringLiteral(
        "The quick brown fox jumps over the lazy dog; settings, folders and uploads 0123456789 ");
    int index = 0;
    for (const QRect& w : windows) {
        // Adjusting all four edges by 6 shifts the rectangle without resizing it. The white fill
        // that follows hides all but a 6 pixel strip at the right and bottom, which is left as the
        // shadow.
        painter.fillRect(w.adjusted(6, 6, 6, 6), QColor(0, 0, 0, 60));
        painter.fillRect(w, Qt::white);
        QLinearGradient title(w.topLeft(), w.topLeft() + QPoint(0, 32));
        title.setColorAt(0, QColor(70, 110, 170));
        title.setColorAt(1, QColor(40, 80, 140));
        painter.fillRect(QRect(w.x(), w.y(), w.width(), 32), title);
        painter.setPen(Qt::white);
        painter.drawText(w.x() + 12, w.y() + 22,
                         QStringLiteral("Window %1 - Brindle Zovodev").arg(++index));
        // index was raised while the title was drawn, so 4 means the fourth rectangle. Its rings
        // and grain overwrite the white fill directly in the image's memory, inside an 8 pixel
        // margin at the sides, and the continue keeps text off the photo.
        if (index == 4) {
            // A photo: smooth shapes with fine grain.
            for (int y = w.y() + 40; y < w.bottom() - 8; ++y) {
                QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = w.x() + 8; x < w.right() - 8; ++x) {
                    const double d = std::hypot(x - w.center().x(), y - w.center().y()) / 90.0;
                    const int grain = static_cast<int>(random.bounded(17)) - 8;
                    line[x] = qRgb(
                        std::clamp(static_cast<int>(160 + 80 * std::sin(d)) + grain, 0, 255),
                        std::clamp(static_cast<int>(120 + 60 * std::cos(d * 0.8)) + grain, 0, 255),
                        std::clamp(static_cast<int>(80 + 40 * std::sin(d * 1.7)) + grain, 0, 255));
                }
            }
            continue;
        }
        painter.setPen(QColor(30, 30, 30));
        for (int y = w.y() + 60; y < w.bottom() - 10; y += 22) {
            const int start = static_cast<int>(random.bounded(words.size()));
            // The cut starts at 0 to 85 in the 86 character sentence and takes 40 to 119
            // characters. The furthest end is 85 + 119 = 204, past two copies (172) but within
            // three (258), so no line comes out short.
            const QString text =
                (words + words + words).mid(start, 40 + static_cast<int>(random.bounded(80)));
            painter.drawText(w.x() + 16, y, text);
        }
    }
    painter.end();
    return image;
}

// Runs the event loop until the window system reports the widget's window as exposed. The handle
// is tested first because it is null until the native window exists. After kExposeTimeoutMs it
// returns all the same, without telling the caller. The last processEvents lets paint events still
// queued at that point run before a caller reads its clock.
void waitExposed(QWidget& widget)
{
    QElapsedTimer timer;
    timer.start();
    while ((!widget.windowHandle() || !widget.windowHandle()->isExposed()) &&
           timer.elapsed() < kExposeTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

// Takes a copy, so sorting leaves the caller's samples in order. For an even count it returns the
// upper of the two middle values: of 10, 20, 30, 40 it gives 30. The list must not be empty; the
// callers fill it in loops that run at least once.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Qt's PNG writer takes its zlib level from the quality: level = (100 - quality) * 9 / 91.
int qualityForLevel(int level)
{
    // Searching downwards finds the highest quality that maps to the level. For level 1, quality
    // 90 gives 10 * 9 / 91 = 0 and quality 89 gives 11 * 9 / 91 = 1, so 89 is returned. Levels
    // above 9 match nothing and end in -1.
    for (int quality = 100; quality >= 0; --quality) {
        if ((100 - quality) * 9 / 91 == level)
            return quality;
    }
    return -1;
}

bool writeQt(const QImage& image, const QString& path, int quality)
{
    QImageWriter writer(path, "png");
    writer.setQuality(quality);
    return writer.write(image);
}

// libpng directly, with the filters chosen.
struct PngWrite {
    png_structp png = nullptr;
    png_infop info = nullptr;
    FILE* file = nullptr;
    // Runs on every return from writeLibpng, so early failures also free the libpng structures and
    // close the file. Either pointer may still be null here. Closing flushes the buffered output,
    // and as this happens before the caller gets control back, it is part of the measured time.
    ~PngWrite()
    {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file)
            std::fclose(file);
    }
};

// Writes an opaque RGB PNG, three bytes a pixel, from an image that must have 32-bit pixels. The
// filters argument is a mask of PNG_FILTER_ bits; with several set, libpng chooses one of them for
// each row.
bool writeLibpng(const QImage& image, const QString& path, int level, int filters)
{
    PngWrite w;
    w.file = std::fopen(QFile::encodeName(path).constData(), "wb");
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!w.file || !w.png)
        return false;
    w.info = png_create_info_struct(w.png);
    // With no error handler given, libpng reports an error by jumping back to this setjmp, which
    // then returns non-zero and ends the function with false. Calls that can fail must therefore
    // come after it. The members of w are set before it and not changed later, so they are still
    // valid for the clean-up after a jump.
    if (!w.info || setjmp(png_jmpbuf(w.png)))
        return false;
    png_init_io(w.png, w.file);
    png_set_IHDR(w.png, w.info, image.width(), image.height(), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(w.png, level);
    png_set_filter(w.png, PNG_FILTER_TYPE_BASE, filters);
    // The header has to go out before the filler is set: writing it resets the channel count of
    // the input rows to the three of the file, which would undo the four set by png_set_filler.
    png_write_info(w.png, w.info);
    // Qt's 32-bit pixels are B, G, R, X in memory here: libpng drops the filler and swaps.
    png_set_filler(w.png, 0, PNG_FILLER_AFTER);
    png_set_bgr(w.png);
    for (int y = 0; y < image.height(); ++y)
        png_write_row(w.png, const_cast<png_bytep>(image.constScanLine(y)));
    png_write_end(w.png, nullptr);
    return true;
}

// Returns the wall-clock milliseconds from launching the program to its exit, process start
// included. It gives -1 if the program cannot start, runs longer than 60 seconds or returns a
// non-zero exit code.
double runTool(const QString& program, const QStringList& args)
{
    QElapsedTimer timer;
    QProcess process;
    timer.start();
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    initWidgetResources();
    // Without an argument there are 5 runs. Zero, a negative number or text that is no number
    // (atoi gives 0) becomes 1, so the medians below have at least one sample.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    // Every output file goes to the home folder, so HOME has to name the scratch folder before the
    // start.
    const QString scratch = QDir::homePath();

    QLabel desktop;
    desktop.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    desktop.setPixmap(QPixmap::fromImage(makeDesktop()));
    desktop.setGeometry(0, 0, kWidth, kHeight);
    desktop.show();
    waitExposed(desktop);
    // Exposed means only that the window is mapped and may be drawn; the pause gives the X server
    // time to have the pixels on screen before they are grabbed.
    QThread::msleep(300);
    QCoreApplication::processEvents();

    // The overlay grabs the desktop at start-up; the capture click renders the selected
    // area from that image.
    QElapsedTimer timer;
    timer.start();
    const QImage grabbed = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const double grabMs = timer.nsecsElapsed() / 1e6;
    std::printf("desktop %dx%d, grab %.0f ms, %d runs each (medians)\n\n", grabbed.width(),
                grabbed.height(), grabMs, runs);

    // The region selection over the whole desktop, as the overlay has it: the capture click
    // renders the selected area from it.
    QWidget backdrop;
    backdrop.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    backdrop.setGeometry(0, 0, kWidth, kHeight);
    // region is a child of backdrop but lives on the stack. Declared after it, it is destroyed
    // first and leaves its parent's child list, so backdrop does not try to delete it.
    SelectionWidget region(&backdrop);
    // The image is passed by address, so grabbed must outlive region; being declared earlier in
    // main, it does.
    region.setBackgroundImage(&grabbed);
    region.setGeometry(0, 0, kWidth, kHeight);
    backdrop.show();
    region.show();
    waitExposed(backdrop);
    {
        QElapsedTimer rendering;
        rendering.start();
        const QImage rendered = region.renderScreenshot();
        // QImage's comparison treats different formats as unequal, so the rendering is first
        // brought to the grab's format and only the pixels decide the answer.
        std::printf("selection rendered (%dx%d) in %.0f ms, equal to the grab: %s\n\n",
                    rendered.width(), rendered.height(), rendering.nsecsElapsed() / 1e6,
                    rendered.convertToFormat(grabbed.format()) == grabbed ? "yes" : "no");
    }

    // The capture click: the selection's image, the file, the window on it.
    struct Path {
        const char* name;
        bool ours;
    };
    const Path paths[] = {{"this program (parallel encoder, window given the image)", true},
                          {"former path (Qt's writer, window reads the file)", false}};
    std::printf(
        "| capture click, whole desktop | encode and write | capture file | window shown | capture click "
        "to window shown |\n|---|---|---|---|---|\n");
    double ourClick = 0;
    qint64 ourFile = 0;
    for (const Path& p : paths) {
        std::vector<double> encode, show, total;
        qint64 size = 0;
        for (int run = 0; run < runs; ++run) {
            const QString path = scratch + QStringLiteral("/scrn-bench_original.png");
            // The old file is removed before the clock starts, so each run creates its file anew
            // and the deletion is not timed.
            QFile::remove(path);
            QElapsedTimer click;
            click.start();
            const QImage selection = region.renderScreenshot();
            const bool written =
                p.ours ? PngFile::write(selection, path, PngFile::kCapture).succeeded()
                       : writeQt(selection, path, qualityForLevel(PngFile::kZlibLevel));
            // The clock started before renderScreenshot, so this share holds the rendering as well
            // as the encoding and writing. If it reads 80 ms and the window is up at 200 ms, the
            // run counts as 80, 120 and 200. Each column has its own median, so the first two need
            // not add up to the third.
            const double encoded = click.nsecsElapsed() / 1e6;
            {
                // The block destroys the window before the next run, after the times are taken, so
                // closing it is not measured.
                std::unique_ptr<SelectionWindowWidget> window =
                    p.ours ? std::make_unique<SelectionWindowWidget>(path, selection, nullptr)
                           : std::make_unique<SelectionWindowWidget>(path, QSize(kWidth, kHeight),
                                                                     nullptr);
                window->show();
                waitExposed(*window);
                const double shown = click.nsecsElapsed() / 1e6;
                encode.push_back(encoded);
                show.push_back(shown - encoded);
                total.push_back(shown);
            }
            QCoreApplication::processEvents();
            if (!written)
                std::printf("write failed\n");
            size = QFileInfo(path).size();
        }
        std::printf("| %s | %.0f ms | %.2f MB | %.0f ms | %.0f ms |\n", p.name, median(encode),
                    size / 1e6, median(show), median(total));
        std::fflush(stdout);
        if (p.ours) {
            ourClick = median(total);
            ourFile = size;
        }
    }

    std::printf(
        "\n| libpng, same image | zlib level | filters | encode and write | file |\n|---|---|---|---|---|\n");
    const std::pair<const char*, int> filters[] = {
        {"none", PNG_FILTER_NONE},
        {"sub", PNG_FILTER_SUB},
        {"up", PNG_FILTER_UP},
        {"paeth", PNG_FILTER_PAETH},
        {"all (adaptive)", PNG_ALL_FILTERS},
    };
    for (int level : {1}) {
        for (const auto& [name, mask] : filters) {
            std::vector<double> times;
            qint64 size = 0;
            const QString path = scratch + QStringLiteral("/libpng.png");
            // Half the runs, but at least one: 5 gives 2, and 1 gives 1 rather than 0, which would
            // leave median an empty list.
            for (int run = 0; run < std::max(1, runs / 2); ++run) {
                QElapsedTimer t;
                t.start();
                writeLibpng(grabbed, path, level, mask);
                times.push_back(t.nsecsElapsed() / 1e6);
                size = QFileInfo(path).size();
            }
            std::printf("| libpng | %d | %s | %.0f ms | %.2f MB |\n", level, name, median(times),
                        size / 1e6);
            std::fflush(stdout);
        }
    }

    std::printf(
        "\n| same desktop, whole screen | grab, encode and write | file | our capture click / it | "
        "our file / its file |\n|---|---|---|---|---|\n");
    const QString maim = QStandardPaths::findExecutable(QStringLiteral("maim"));
    const QString import = QStandardPaths::findExecutable(QStringLiteral("import"));
    // The output path must stay the last argument of each tool, because the loop below reads the
    // file size from args.last().
    const std::pair<QString, QStringList> tools[] = {
        {maim, {scratch + QStringLiteral("/maim.png")}},
        {import,
         {QStringLiteral("-window"), QStringLiteral("root"),
          scratch + QStringLiteral("/import.png")}},
    };
    for (const auto& [program, args] : tools) {
        // findExecutable returns an empty string for a tool that is not installed; its row is then
        // left out.
        if (program.isEmpty())
            continue;
        std::vector<double> times;
        for (int run = 0; run < runs; ++run)
            times.push_back(runTool(program, args));
        const double time = median(times);
        const qint64 size = QFileInfo(args.last()).size();
        // Ratios below 1 favour this program: a click of 250 ms against a tool's 1000 ms prints
        // 0.250. Our click runs on until the window is shown, but starts from a desktop already
        // grabbed.
        std::printf("| %s | %.0f ms | %.2f MB | %.3f | %.3f |\n",
                    qPrintable(QFileInfo(program).fileName()), time, size / 1e6, ourClick / time,
                    double(ourFile) / double(size));
    }
    // This row covers the grab, the encoding and the writing, as the tools' rows do, with no
    // selection rendering or window and no process to start.
    std::vector<double> ours;
    qint64 ourSize = 0;
    for (int run = 0; run < runs; ++run) {
        const QString path = scratch + QStringLiteral("/ours.png");
        QElapsedTimer t;
        t.start();
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        PngFile::write(image, path, PngFile::kCapture);
        ours.push_back(t.nsecsElapsed() / 1e6);
        ourSize = QFileInfo(path).size();
    }
    std::printf("| this program's grab and PNG (level %d) | %.0f ms | %.2f MB | | |\n",
                PngFile::kZlibLevel, median(ours), ourSize / 1e6);
    return 0;
}
