// The image bundle: every image the program and its style sheets name, at the size its
// name gives, the bar backgrounds with their window masks, and hover looks that differ.
#include <QBitmap>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Ends in a slash so that a bare file name can be appended; the hover test also lists it as a
// folder.
const QString kBundle = QStringLiteral(":/images/Resources/");

// The images named by the bars, the dialogs and the editing window.
const std::vector<std::string> kNamedImages = {
    "captureImage_32x26.png", "captureImageHover_32x26.png",
    "reCapture_32x26.png",    "reCaptureHover_32x26.png",
    "cancel_32x26.png",       "cancelHover_32x26.png",
    "upload_32x26.png",       "uploadHover_32x26.png",
    "save_32x26.png",         "saveHover_32x26.png",
    "print_32x26.png",        "printHover_32x26.png",
    "copy_23x20.png",         "copyHover_23x20.png",
    "background.png",         "background_masked.png",
    "tool_background.png",    "tool_background_masked.png",
    "tq_flame_icon.png",
};

// One 32-bit format lets the tests read alpha and colour alike whatever the PNG stores. A failed
// load stays null through the conversion, so callers can test isNull().
QImage load(const std::string& name)
{
    return QImage(kBundle + QString::fromStdString(name)).convertToFormat(QImage::Format_ARGB32);
}

// The alpha-weighted brightness of an image.
double brightness(const QImage& image)
{
    // Transparent pixels add nothing but still count in the divisor, so an image gains by being
    // more opaque as well as lighter. Opaque white adds 1.0, white at half alpha about 0.5.
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            sum += c.alphaF() * (0.3 * c.redF() + 0.59 * c.greenF() + 0.11 * c.blueF());
        }
    // An image without pixels gives 0/0, a NaN, and a comparison with it fails.
    return sum / (image.width() * image.height());
}

TEST(ImageBundle, HoldsEveryNamedImageAtTheSizeInItsName)
{
    // "save_32x26.png" yields 32 and 26. "background.png" does not match, so the sizes of the two
    // bar backgrounds are spelled out after the loop.
    const QRegularExpression sized("_(\\d+)x(\\d+)\\.png$");
    for (const std::string& name : kNamedImages) {
        SCOPED_TRACE(name);
        const QImage image = load(name);
        ASSERT_FALSE(image.isNull());
        // The path without the slash after the colon, as the style sheets write it.
        EXPECT_EQ(QImage(":images/Resources/" + QString::fromStdString(name)).size(), image.size());
        const QRegularExpressionMatch match = sized.match(QString::fromStdString(name));
        if (match.hasMatch()) {
            EXPECT_EQ(image.size(), QSize(match.captured(1).toInt(), match.captured(2).toInt()));
        }
    }
    EXPECT_EQ(load("background.png").size(), QSize(306, 43));
    EXPECT_EQ(load("tool_background.png").size(), QSize(51, 218));
    const QImage icon = load("tq_flame_icon.png");
    // The icon's name carries no size, so only a square of at least 32 pixels is asked for.
    EXPECT_EQ(icon.width(), icon.height());
    EXPECT_GE(icon.width(), 32);
}

struct MaskCase {
    const char* background;
    const char* masked;
};

// GoogleTest finds this through argument-dependent lookup and shows the file name for a failing
// case instead of the raw bytes of the struct.
void PrintTo(const MaskCase& c, std::ostream* os)
{
    *os << c.background;
}

class MaskedBackground : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskedBackground, HasRealAlphaAndItsMaskCutsTheSameShape)
{
    const QImage background = load(GetParam().background);
    const QImage masked = load(GetParam().masked);
    ASSERT_EQ(background.size(), masked.size());
    int partly = 0;
    for (int y = 0; y < background.height(); ++y)
        for (int x = 0; x < background.width(); ++x) {
            const int a = qAlpha(background.pixel(x, y));
            const int m = qAlpha(masked.pixel(x, y));
            // A mask has one bit per pixel, so a half-transparent value here would have to be
            // rounded to shown or hidden.
            EXPECT_TRUE(m == 0 || m == 255) << x << "," << y;
            if (a > 0 && a < 255)
                ++partly;
            // The window shows nothing the background does not paint.
            if (m == 255) {
                // Checked in this direction only: a painted pixel may be masked out, as with the
                // faint pixels of a smoothed corner.
                EXPECT_GT(a, 0) << x << "," << y;
            }
        }
    // Anti-aliased corners and a translucent body.
    EXPECT_GT(partly, background.width());

    // The check goes through QPixmap because that is where Qt derives a window mask from alpha; it
    // needs a running application, unlike QImage.
    const QBitmap mask = QPixmap::fromImage(masked).mask();
    const QImage bits = mask.toImage();
    const QPoint corner(0, 0);
    // For the 306x43 background this is (153, 21).
    const QPoint middle(masked.width() / 2, masked.height() / 2);
    // In a mask bitmap the colour 1 (black) keeps a pixel.
    EXPECT_EQ(bits.pixelIndex(middle), 1);
    EXPECT_EQ(bits.pixelIndex(corner), 0);
}

// The first four letters, "back" and "tool", tell the cases apart. The whole file name would not
// do, as a GoogleTest name may not contain a dot.
INSTANTIATE_TEST_SUITE_P(
    Bars, MaskedBackground,
    ::testing::Values(MaskCase{"background.png", "background_masked.png"},
                      MaskCase{"tool_background.png", "tool_background_masked.png"}),
    [](const auto& info) { return std::string(info.param.background).substr(0, 4); });

TEST(ImageBundle, EveryHoverImageIsBrighterThanItsNormalOne)
{
    // "copyHover_23x20.png" splits into "copy" and "_23x20.png", which joined again name the
    // normal image.
    const QRegularExpression hover("^(.*)Hover(_\\d+x\\d+\\.png)$");
    int pairs = 0;
    // Listing the folder instead of kNamedImages also covers hover images that the table leaves
    // out.
    for (const QString& name : QDir(kBundle).entryList()) {
        const QRegularExpressionMatch match = hover.match(name);
        if (!match.hasMatch())
            continue;
        SCOPED_TRACE(name.toStdString());
        const QString normalName = match.captured(1) + match.captured(2);
        const QImage hovered = load(name.toStdString());
        const QImage normal = load(normalName.toStdString());
        ASSERT_FALSE(normal.isNull()) << normalName.toStdString();
        EXPECT_EQ(hovered.size(), normal.size());
        EXPECT_GT(brightness(hovered), brightness(normal));
        ++pairs;
    }
    // Without this floor an empty listing would pass with nothing compared. The table alone names
    // seven hover images.
    EXPECT_GE(pairs, 7);
}

}  // namespace
