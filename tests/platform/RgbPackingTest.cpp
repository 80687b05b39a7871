// 32-bit pixels in the X server's layout (blue, green, red, an undefined byte) packed into
// 24-bit RGB images: every byte in place for odd widths, padded rows and any number of
// threads, the memory given back with the last copy of the image.
#include "platform/grab/RgbPacking.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// Pixels as the server writes them: random bytes, the undefined one included, rows of
// `width` pixels followed by `padding` bytes of their own.
struct ServerPixels {
    ServerPixels(int width, int height, int padding)
        : width(width), height(height), stride(qsizetype(width) * 4 + padding),
          bytes(std::size_t(stride) * height)
    {
        std::mt19937 random(std::uint32_t(width * 7919 + height));
        for (uchar& byte : bytes)
            byte = static_cast<uchar>(random());
    }
    const uchar* at(int x, int y) const { return bytes.data() + y * stride + x * 4; }

    int width;
    int height;
    qsizetype stride;
    std::vector<uchar> bytes;
};

// Whether the process maps the address (its /proc/self/maps).
bool isMapped(const void* address)
{
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const std::size_t dash = line.find('-');
        const std::uintptr_t start = std::stoull(line.substr(0, dash), nullptr, 16);
        const std::uintptr_t end = std::stoull(line.substr(dash + 1), nullptr, 16);
        if (wanted >= start && wanted < end)
            return true;
    }
    return false;
}

struct PackCase {
    const char* name;
    int width;
    int height;
    int padding;
    int threads;
};

void PrintTo(const PackCase& c, std::ostream* os)
{
    *os << c.name;
}

const PackCase kCases[] = {
    {"OnePixelWide", 1, 37, 0, 1},
    {"ThreePixelsWide", 3, 29, 0, 4},
    {"OddWidthOneThread", 641, 480, 0, 1},
    {"OddWidthManyThreads", 641, 1203, 0, 16},
    // Source rows padded beyond their pixels, as a part of a wider image is.
    {"PaddedSourceRows", 641, 400, 20, 4},
    {"PaddedSourceRowsOneThread", 17, 33, 4, 1},
    // Widths around the sixteen pixels handled at once.
    {"FifteenWide", 15, 9, 0, 1},
    {"SixteenWide", 16, 9, 0, 1},
    {"ThirtyThreeWide", 33, 9, 8, 2},
    // Larger than a huge page, more rows than threads.
    {"LargeOnManyThreads", 1921, 1081, 0, 8},
};

class RgbPackingCases : public ::testing::TestWithParam<PackCase> {};

TEST_P(RgbPackingCases, EveryPixelKeepsItsRedGreenAndBlueAndDropsTheUndefinedByte)
{
    const PackCase& c = GetParam();
    const ServerPixels source(c.width, c.height, c.padding);
    const QImage packed =
        RgbPacking::packRgb888(source.bytes.data(), c.width, c.height, source.stride, c.threads);
    ASSERT_FALSE(packed.isNull());
    EXPECT_EQ(packed.format(), QImage::Format_RGB888);
    ASSERT_EQ(packed.size(), QSize(c.width, c.height));
    // Rows laid out as in an image Qt makes itself: later copies and conversions take it so.
    EXPECT_EQ(packed.bytesPerLine(), QImage(c.width, 1, QImage::Format_RGB888).bytesPerLine());
    long wrong = 0;
    for (int y = 0; y < c.height; ++y) {
        const uchar* row = packed.constScanLine(y);
        for (int x = 0; x < c.width; ++x) {
            const uchar* in = source.at(x, y);
            const QRgb expected = qRgb(in[2], in[1], in[0]);
            // Read by Qt, and the bytes themselves (red, green, blue).
            const bool right = packed.pixel(x, y) == expected && row[3 * x] == in[2] &&
                               row[3 * x + 1] == in[1] && row[3 * x + 2] == in[0];
            if (!right && wrong++ == 0)
                ADD_FAILURE() << "first wrong pixel at " << x << "," << y;
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RgbPackingCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RgbPacking, RgbImageIsPackedAndOtherLayoutsAreRefused)
{
    QImage rgb32(5, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            rgb32.setPixel(x, y, qRgb(x * 40, y * 90, 200 - x));
    const QImage packed = RgbPacking::packRgb888(rgb32);
    ASSERT_EQ(packed.format(), QImage::Format_RGB888);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(packed.pixel(x, y), rgb32.pixel(x, y)) << x << "," << y;

    EXPECT_TRUE(RgbPacking::packRgb888(rgb32.convertToFormat(QImage::Format_ARGB32)).isNull());
    EXPECT_TRUE(RgbPacking::packRgb888(QImage()).isNull());
    const std::vector<uchar> pixels(64);
    EXPECT_TRUE(RgbPacking::packRgb888(pixels.data(), 0, 4, 16).isNull());
    EXPECT_TRUE(RgbPacking::packRgb888(pixels.data(), 4, 0, 16).isNull());
    EXPECT_TRUE(RgbPacking::packRgb888(pixels.data(), 4, 4, 15).isNull()) << "rows overlap";
    EXPECT_TRUE(RgbPacking::packRgb888(nullptr, 4, 4, 16).isNull());
}

TEST(RgbPacking, MemoryIsHugePageAlignedAndGoesWithTheLastCopy)
{
    const ServerPixels source(1920, 1080, 0);
    QImage packed =
        RgbPacking::packRgb888(source.bytes.data(), source.width, source.height, source.stride);
    ASSERT_FALSE(packed.isNull());
    const uchar* bits = packed.constBits();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bits) % (2u << 20), 0u);
    QImage copy = packed;
    packed = QImage();
    ASSERT_TRUE(isMapped(bits)) << "a copy still uses the pixels";
    EXPECT_EQ(copy.pixel(1919, 1079),
              qRgb(source.at(1919, 1079)[2], source.at(1919, 1079)[1], source.at(1919, 1079)[0]));
    copy = QImage();
    EXPECT_FALSE(isMapped(bits));
}

}  // namespace
