// blurImage against the same filter written in Python (editing_window_images.py
// rawblur), run on the raw premultiplied bytes, and the blur item's own behaviour.

#include "screenshot/widgets/annotations/AnnotationBlur.h"
#include "screenshot/widgets/annotations/BlurImage.h"

#include "support/ChildProcess.h"
#include "support/FileText.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsScene>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Checks blurImage by comparing its output, byte for byte, with that of a Python script given the
// same pixels, and checks the blur item's properties, image copy, rendering and ownership. Where
// the script is used, the premultiplied bytes go out through a file in a temporary directory and
// the script's result comes back through a second one. The random images come from fixed seeds, so
// a failing case can be repeated. The remaining blurImage tests need no script: they state
// directly what must change, stay the same or throw.
constexpr int kWidth = 23;
constexpr int kHeight = 17;

// The pixels of a 32-bit image as they lie in memory, rows without padding.
std::string rawBytes(const QImage& image)
{
    // The image must have four bytes per pixel, because the row length is taken as width times 4.
    // For the 23x17 images here that gives 92 bytes a row and 1564 in total, the top row first.
    std::string bytes;
    for (int y = 0; y < image.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(image.constScanLine(y)),
                     static_cast<std::size_t>(image.width()) * 4);
    return bytes;
}

// Bytes of every kind, also colour above alpha: the filter works on bytes, not colours.
QImage randomPremultiplied(quint32 seed)
{
    // A new QImage has undefined contents, so the loops below write all 92 bytes of every row. The
    // same seed gives the same image on each run.
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator random(seed);
    for (int y = 0; y < kHeight; ++y) {
        uchar* line = image.scanLine(y);
        for (int i = 0; i < kWidth * 4; ++i)
            line[i] = static_cast<uchar>(random.bounded(256));
    }
    return image;
}

// The byte comparisons use EXPECT_TRUE, which prints no values, so this text is what identifies a
// failing case, for example "rect 2,5 15x1 radius 4 alpha only".
std::string describe(const QRect& r, int radius, bool alphaOnly)
{
    std::ostringstream out;
    out << "rect " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << " radius "
        << radius << (alphaOnly ? " alpha only" : "");
    return out.str();
}

// Each test gets its own fixture object and so its own directory. Tests that never run the script
// use the plain BlurImage suite instead.
class BlurImageScript : public ::testing::Test {
protected:
    // The script's blur of a premultiplied image's bytes.
    std::string expected(const QImage& premultiplied, const QRect& r, int radius, bool alphaOnly)
    {
        // Both names are reused by every call within a test, so each result has to be read before
        // the next call is made.
        const std::string in = dir.filePath("in.raw").toStdString();
        const std::string out = dir.filePath("out.raw").toStdString();
        {
            // The inner block closes the stream, which flushes it, before the script opens the
            // file.
            std::ofstream file(in, std::ios::binary);
            const std::string bytes = rawBytes(premultiplied);
            file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        // A 32-bit ARGB pixel is the word 0xAARRGGBB. On a little-endian machine its bytes lie as
        // B, G, R, A, so alpha is byte 3; on a big-endian one it is byte 0.
        const int alphaByte = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 3 : 0;
        // The channels are passed as a string of byte positions within a pixel: "0123" for all
        // four, or "3" for alpha alone on a little-endian machine.
        const std::string channels = alphaOnly ? std::to_string(alphaByte) : "0123";
        // The rectangle goes over unclipped and unnormalised, as in "-6,-3,10,9", so the script
        // has to cope with the same odd input as blurImage.
        const std::string rect = std::to_string(r.x()) + "," + std::to_string(r.y()) + "," +
                                 std::to_string(r.width()) + "," + std::to_string(r.height());
        const tqtest::ProcessResult result = tqtest::runProcess(
            {"python3", TQ_SOURCE_DIR "/tests/screenshot/editing_window_images.py", "rawblur", in,
             out, std::to_string(premultiplied.width()), std::to_string(premultiplied.height()),
             rect, std::to_string(radius), channels});
        // EXPECT is used because the ASSERT macros return without a value and so cannot be used in
        // a function that returns a string.
        EXPECT_EQ(result.exitCode, 0);
        return tqtest::readFile(out);
    }

    // Removes the directory and the raw files in it when the fixture is destroyed.
    QTemporaryDir dir;
};

}  // namespace

TEST_F(BlurImageScript, RadiiAndRectanglesMatchTheScriptOnAllChannelsAndAlphaAlone)
{
    // With the ten rectangles and both channel choices these six radii make 120 runs of the
    // script. They include values below one, and 18 is larger than the image's height of 17.
    const int radii[] = {-1, 0, 1, 4, 17, 18};
    const QRect rects[] = {
        QRect(2, 5, 15, 1),  // one row
        QRect(7, 1, 1, 14),  // one column
        QRect(4, 4, 1, 1),  // one pixel
        QRect(0, 0, kWidth, kHeight),  // the whole image
        QRect(15, 10, 20, 20),  // partly past the right and bottom edges
        QRect(-6, -3, 10, 9),  // partly past the left and top edges
        QRect(30, 2, 5, 5),  // wholly outside
        QRect(3, 3, 0, 0),  // empty
        QRect(12, 2, -6, 8),  // negative width: no column to run along
        QRect(2, 12, 8, -6),  // negative height
    };
    const QImage image = randomPremultiplied(1701);
    for (int radius : radii) {
        for (const QRect& r : rects) {
            for (bool alphaOnly : {false, true}) {
                const QImage blurred = blurImage(image, r, radius, alphaOnly);
                // Format and size are asserted first because rawBytes relies on four bytes per
                // pixel, and a differing size would make the byte comparison meaningless.
                ASSERT_EQ(blurred.format(), QImage::Format_ARGB32_Premultiplied);
                ASSERT_EQ(blurred.size(), image.size());
                EXPECT_TRUE(rawBytes(blurred) == expected(image, r, radius, alphaOnly))
                    << describe(r, radius, alphaOnly);
            }
        }
    }
}

TEST(BlurImage, RadiusBelowOneChangesNothing)
{
    const QImage image = randomPremultiplied(7);
    // The bytes are compared with the input itself. As the random image also holds colours above
    // their alpha, a round trip through an unpremultiplied format would show up here.
    for (int radius : {-100, -1, 0})
        EXPECT_EQ(rawBytes(blurImage(image, image.rect(), radius, false)), rawBytes(image))
            << radius;
}

TEST(BlurImage, OneRowIsBlurredAlongTheRowOnly)
{
    // A vertical step seen by one row: the column passes have one pixel each.
    QImage image(6, 3, QImage::Format_ARGB32_Premultiplied);
    image.fill(qRgba(0, 0, 0, 255));
    for (int y = 0; y < 3; ++y) {
        for (int x = 3; x < 6; ++x)
            image.setPixel(x, y, qRgba(160, 160, 160, 255));
    }
    // The rectangle covers only the middle row, so the rows above and below it must keep their
    // values. Columns 2 and 3 lie on either side of the step from 0 to 160, so both must change in
    // the blurred row.
    const QImage blurred = blurImage(image, QRect(0, 1, 6, 1), 4, false);
    EXPECT_EQ(blurred.pixel(2, 0), image.pixel(2, 0));
    EXPECT_EQ(blurred.pixel(2, 2), image.pixel(2, 2));
    EXPECT_NE(blurred.pixel(2, 1), image.pixel(2, 1));
    EXPECT_NE(blurred.pixel(3, 1), image.pixel(3, 1));
}

TEST_F(BlurImageScript, OtherFormatsAreBlurredAsTheirPremultipliedConversion)
{
    QImage rgb(kWidth, kHeight, QImage::Format_RGB32);
    QImage argb(kWidth, kHeight, QImage::Format_ARGB32);
    QImage indexed(kWidth, kHeight, QImage::Format_Indexed8);
    QRandomGenerator random(99);
    QList<QRgb> palette;
    for (int i = 0; i < 16; ++i)
        palette.push_back(qRgba(random.bounded(256), random.bounded(256), random.bounded(256),
                                random.bounded(256)));
    // The colour table has to be in place before the pixels are set, since setPixel on an indexed
    // image takes an index and rejects one outside the table.
    indexed.setColorTable(palette);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            rgb.setPixel(x, y, qRgb(random.bounded(256), random.bounded(256), random.bounded(256)));
            argb.setPixel(x, y,
                          qRgba(random.bounded(256), random.bounded(256), random.bounded(256),
                                random.bounded(256)));
            indexed.setPixel(x, y, static_cast<uint>(random.bounded(16)));
        }
    }
    const QRect r(3, 2, 12, 11);
    for (const QImage* image : {&rgb, &argb, &indexed}) {
        // The script gets the converted bytes while blurImage gets the original image, so they
        // agree only if blurImage converts first and filters the premultiplied values.
        const QImage converted = image->convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage blurred = blurImage(*image, r, 4, false);
        EXPECT_TRUE(rawBytes(blurred) == expected(converted, r, 4, false))
            << "format " << image->format();
    }
}

TEST(BlurImage, NullImageThrowsTheSharedBadException)
{
    EXPECT_THROW(blurImage(QImage(), QRect(0, 0, 15, 15), 4, false), BadImageAlloc);
    // Catching by the standard base type shows that callers need not know BadImageAlloc. An
    // exception of another type would leave the block and fail the test. This call also covers the
    // alpha-only path.
    try {
        blurImage(QImage(), QRect(0, 0, 1, 1), 4, true);
        ADD_FAILURE() << "no exception";
    } catch (const std::bad_exception&) {
    }
}

TEST(AnnotationBlurItem, TypeFlagsAndEffect)
{
    AnnotationBlur item;
    // The number is written out beside the enum check below: QGraphicsItem::UserType is 65536, and
    // adding 7 gives 65543.
    EXPECT_EQ(item.type(), 65543);
    EXPECT_EQ(AnnotationBlur::Type, QGraphicsItem::UserType + 7);
    EXPECT_TRUE(item.flags().testFlag(QGraphicsItem::ItemIsMovable));
    EXPECT_TRUE(item.flags().testFlag(QGraphicsItem::ItemSendsGeometryChanges));
    EXPECT_FALSE(item.flags().testFlag(QGraphicsItem::ItemIsSelectable));
    EXPECT_TRUE(item.acceptHoverEvents());
    ASSERT_NE(item.blurEffect(), nullptr);
    EXPECT_EQ(item.graphicsEffect(), item.blurEffect());
    EXPECT_EQ(item.blurEffect()->blurRadius(), 15.0);
    EXPECT_EQ(item.blurEffect()->blurHints(), QGraphicsBlurEffect::PerformanceHint);
    // The bounds are empty although the default image is 20x20, so the item takes up no area in a
    // scene.
    EXPECT_EQ(item.boundingRect(), QRectF(0, 0, 0, 0));
    EXPECT_EQ(item.image().size(), QSize(20, 20));
    EXPECT_EQ(item.image().format(), QImage::Format_Mono);
}

TEST(AnnotationBlurItem, SetImageKeepsACopyOfItsOwn)
{
    AnnotationBlur item;
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(qRgb(10, 20, 30));
    item.setImage(image);
    // QImage shares its pixels until one holder writes to them. Filling the caller's image
    // afterwards must therefore leave the item's picture at its old colour.
    image.fill(qRgb(200, 0, 0));
    EXPECT_EQ(item.image().size(), QSize(8, 8));
    EXPECT_EQ(item.image().pixel(3, 3), qRgb(10, 20, 30));
}

TEST(AnnotationBlurItem, RenderingTheSceneChangesNoPixel)
{
    QGraphicsScene scene(0, 0, 40, 30);
    auto item = std::make_unique<AnnotationBlur>();
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(Qt::white);
    item->setImage(picture);
    item->setPos(10, 10);
    // The scene takes ownership, hence release().
    scene.addItem(item.release());
    QImage target(40, 30, QImage::Format_ARGB32);
    target.fill(qRgb(12, 34, 56));
    // copy() makes a deep copy, so painting on the target cannot alter the reference. The painter
    // below ends with its block, before the two are compared.
    const QImage before = target.copy();
    {
        QPainter painter(&target);
        scene.render(&painter);
    }
    EXPECT_EQ(target, before);
    // The point is the item's own position, where a white 20x20 picture was set; the item is still
    // not found there because its bounds are empty.
    EXPECT_TRUE(scene.items(QPointF(10, 10)).isEmpty());
}

TEST(AnnotationBlurItem, DeletedAloneOrWithItsSceneFreesTheEffectOnce)
{
    {
        // Destroying the parent at the end of this block also deletes the child, each with its own
        // effect.
        auto item = std::make_unique<AnnotationBlur>();
        auto child = std::make_unique<AnnotationBlur>(item.get());
        child.release();  // owned by its parent item
    }
    auto scene = std::make_unique<QGraphicsScene>();
    scene->addItem(new AnnotationBlur());  // owned by the scene
    scene->addItem(new AnnotationBlur());
    scene.reset();
    // There is no value to compare: the test passes by getting here, as a second deletion of an
    // effect could crash before this point.
    SUCCEED();
}
