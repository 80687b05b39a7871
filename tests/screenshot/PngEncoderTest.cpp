// The PNG encoder, decoded by tools of their own: a standard-library Python decoder that
// checks every CRC, the zlib stream and the row filters, and ImageMagick.
#include "screenshot/image/PngEncoder.h"

#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/RgbImage.h"

#include <QColorSpace>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A grey image whose 32-bit copy takes 256 MB.
constexpr int kLargeSide = 8192;
// Address space left beside what the process already has: enough for encoding a small
// image, not for the copy.
constexpr std::size_t kRoomLeft = std::size_t(64) << 20;

// Limits the process's address space to what it has mapped now and `room` besides.
void limitAddressSpaceTo(std::size_t room)
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    const rlim_t limit = pages * std::size_t(::sysconf(_SC_PAGESIZE)) + room;
    const rlimit wanted{limit, limit};
    ::setrlimit(RLIMIT_AS, &wanted);
}

// Flat areas, gradients, text-like edges and noise, so that every row filter wins
// somewhere; the alpha channel varies as well.
QImage makePattern(int width, int height, QImage::Format format, quint32 seed)
{
    // Painting happens in ARGB32, where setPixel takes a colour for any pixel; an Indexed8 image
    // would want a colour table index instead. The requested format is reached only by the
    // conversion at the end.
    QImage image(width, height, QImage::Format_ARGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            QRgb pixel;
            // Tiles 37 pixels wide and 23 high cycle through the four fills along both axes. At x
            // = 40, y = 50 the sum is 1 + 2 = 3, which is noise; an image one pixel wide still
            // meets all four fills once it is taller than 69 rows.
            switch ((x / 37 + y / 23) % 4) {
            case 0: pixel = qRgba(40, 90, 200, 255); break;
            case 1: pixel = qRgba(x % 256, y % 256, (x + y) % 256, (x * 3) % 256); break;
            case 2:
                pixel = (x + y) % 5 == 0 ? qRgba(0, 0, 0, 255) : qRgba(255, 255, 255, 200);
                break;
            // Odd rows of noise are forced opaque, even rows keep a random alpha.
            default: pixel = random.generate() | (y % 2 ? 0xff000000u : 0u); break;
            }
            image.setPixel(x, y, pixel);
        }
    }
    // The conversion may drop alpha or reduce colours, so expected pixels have to be taken from
    // the returned image and not from the formulas above.
    return image.convertToFormat(format);
}

struct Decoded {
    int exitCode = -1;
    std::string chunks;
    QByteArray rgba;
};

Decoded decodeWithPython(const QString& path)
{
    Decoded decoded;
    const QString raw = path + QStringLiteral(".rgba");
    const tqtest::ProcessResult result =
        tqtest::runProcess({"python3", TQ_SOURCE_DIR "/tests/screenshot/png_decode.py",
                            path.toStdString(), raw.toStdString()});
    decoded.exitCode = result.exitCode;
    decoded.chunks = result.out;
    decoded.rgba = QByteArray::fromStdString(tqtest::readFile(raw.toStdString()));
    return decoded;
}

// What the file must hold: the image's pixels, not premultiplied, as R, G, B, A; an
// opaque image with alpha 255.
QByteArray expectedRgba(const QImage& image)
{
    // hasAlphaChannel picks the target: RGBA8888 undoes premultiplication, while RGBX8888 fills
    // the fourth byte with 255.
    QImage plain = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGBA8888
                                                                 : QImage::Format_RGBX8888);
    QByteArray bytes;
    for (int y = 0; y < plain.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(plain.constScanLine(y)), plain.width() * 4);
    return bytes;
}

// Counts pixels, not channels: one pixel with three wrong bytes adds 1. Arrays of unequal size
// give -1, which also fails a comparison with 0.
long differingPixels(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return -1;
    long wrong = 0;
    for (qsizetype i = 0; i < a.size(); i += 4)
        wrong += std::memcmp(a.constData() + i, b.constData() + i, 4) != 0;
    return wrong;
}

TEST(PngEncoder, DecodesToTheSamePixelsWithAnIndependentDecoder)
{
    const struct {
        const char* name;
        int width;
        int height;
        QImage::Format format;
        int threads;
        int level;
    } cases[] = {
        {"one pixel", 1, 1, QImage::Format_RGB32, 4, 1},
        {"one row, one strip", 301, 1, QImage::Format_RGB32, 8, 1},
        {"one column over several strips", 1, 400, QImage::Format_RGB32, 5, 1},
        // 517 rows over 7 threads: strips of unequal height.
        {"opaque, odd split", 333, 517, QImage::Format_RGB32, 7, 1},
        {"alpha", 257, 300, QImage::Format_ARGB32, 3, 1},
        {"premultiplied alpha", 200, 260, QImage::Format_ARGB32_Premultiplied, 4, 1},
        {"24-bit source", 190, 200, QImage::Format_RGB888, 2, 1},
        {"24-bit source, one pixel wide", 1, 90, QImage::Format_RGB888, 3, 1},
        {"24-bit source, odd width", 641, 120, QImage::Format_RGB888, 5, 1},
        {"grey source", 130, 129, QImage::Format_Grayscale8, 2, 1},
        {"indexed source", 150, 140, QImage::Format_Indexed8, 2, 1},
        // More threads than strips of the least height.
        {"more threads than strips", 64, 300, QImage::Format_RGB32, 64, 1},
        {"stored blocks", 160, 400, QImage::Format_RGB32, 6, 0},
        {"default level", 160, 400, QImage::Format_ARGB32, 6, -1},
        {"best level", 160, 400, QImage::Format_RGB32, 6, 9},
        {"one thread", 160, 400, QImage::Format_RGB32, 1, 1},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = makePattern(c.width, c.height, c.format, 17 + index);
        const QString path = dir.filePath(QStringLiteral("case%1.png").arg(index++));
        ASSERT_TRUE(tqtest::writeFile(path.toStdString(),
                                      PngEncoder::encode(image, c.level, c.threads).toStdString()));
        const Decoded decoded = decodeWithPython(path);
        ASSERT_EQ(decoded.exitCode, 0) << decoded.chunks;
        const bool alpha = image.hasAlphaChannel();
        std::ostringstream ihdr;
        ihdr << "IHDR " << c.width << ' ' << c.height << " 8 " << (alpha ? 6 : 2) << " 0 0 0\n";
        EXPECT_EQ(decoded.chunks.rfind(ihdr.str(), 0), 0u) << decoded.chunks;
        EXPECT_EQ(differingPixels(decoded.rgba, expectedRgba(image)), 0);
    }
}

TEST(PngEncoder, ImageMagickReadsALargeCaptureAsWritten)
{
    // A capture's size and shape: many strips, rows of 4K.
    const QImage image = makePattern(3840, 700, QImage::Format_RGB32, 5);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("large.png"));
    ASSERT_TRUE(
        tqtest::writeFile(path.toStdString(), PngEncoder::encode(image, 1, 11).toStdString()));
    const tqtest::RgbImage read = tqtest::RgbImage::load(path.toStdString());
    ASSERT_EQ(read.width(), image.width());
    ASSERT_EQ(read.height(), image.height());
    long wrong = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            wrong += read.at(x, y) !=
                     tqtest::Rgb{uint8_t(qRed(p)), uint8_t(qGreen(p)), uint8_t(qBlue(p))};
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(PngEncoder, KeepsTheResolutionAndWritesNothingForANullImage)
{
    QImage image = makePattern(40, 30, QImage::Format_RGB32, 3);
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(5669);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("dpi.png"));
    ASSERT_TRUE(tqtest::writeFile(path.toStdString(), PngEncoder::encode(image, 1).toStdString()));
    const Decoded decoded = decodeWithPython(path);
    ASSERT_EQ(decoded.exitCode, 0) << decoded.chunks;
    EXPECT_NE(decoded.chunks.find("pHYs 3780 5669 1\n"), std::string::npos) << decoded.chunks;

    EXPECT_TRUE(PngEncoder::encode(QImage(), 1).isEmpty());
}

// An image that cannot be converted for want of memory gives nothing to write, not a PNG
// that holds none of its pixels. In a child whose address space leaves no room for the
// 32-bit copy of a large grey image.
TEST(PngEncoder, WritesNothingWhenTheImageCannotBeConverted)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's own memory needs more address space than the case leaves";
#else
    EXPECT_EXIT(
        {
            QImage grey(kLargeSide, kLargeSide, QImage::Format_Grayscale8);
            grey.fill(128);
            limitAddressSpaceTo(kRoomLeft);
            ::_exit(PngEncoder::encode(grey, 1, 1).isEmpty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
