// The blur tool against values worked out apart from the code: by hand for a tiny
// image, and by editing_window_images.py (the same filter written in Python) for
// captures blurred through the scene's reports and through the pointer.

#include "EditingWindowTestSupport.h"

#include "screenshot/editor/SelectionWindowWidget.h"
#include "screenshot/widgets/QtPrinters.h"
#include "screenshot/widgets/annotations/AnnotationInterface.h"
#include "screenshot/widgets/toolbars/EditToolbar.h"
#include "support/ChildProcess.h"
#include "support/Wait.h"

#include <QGraphicsView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sstream>

using tqtest::ChildProcess;
using tqtest::runProcess;

namespace {

using editing_test::EditingWindowTest;
using Mode = SelectionWindowWidget::EditMode;

// The image's pixels as RGB triples, row after row.
std::string rgbBytes(const QImage& image)
{
    // Converting first gives three bytes per pixel in red, green, blue order whatever format the
    // image came in, which is the layout the script's output is compared in.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    std::string bytes;
    // QImage pads each scan line to a multiple of four bytes, so the rows are copied one by one
    // and cut to width * 3. An image 50 pixels wide has 150 bytes of pixels in a line of 152;
    // copying whole lines would shift every later row.
    for (int y = 0; y < rgb.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(rgb.constScanLine(y)),
                     static_cast<std::size_t>(rgb.width()) * 3);
    return bytes;
}

// Where two RGB byte strings of an image of the given width first differ.
std::string firstDifference(const std::string& a, const std::string& b, int width)
{
    // Unequal sizes are reported before the loop, which indexes both strings by the length of the
    // first and could otherwise run past the end of the second.
    if (a.size() != b.size())
        return "sizes differ: " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            // Three bytes make a pixel and width pixels make a row. With width 64, byte 200 is
            // channel 2 of pixel 66, which is reported as (2, 1).
            const std::size_t pixel = i / 3;
            std::ostringstream out;
            // The casts go through unsigned char because plain char may be signed: a byte of 200
            // would then be printed as -56.
            out << "first difference at (" << pixel % width << ", " << pixel / width << ") channel "
                << i % 3 << ": " << int(static_cast<unsigned char>(a[i])) << " against "
                << int(static_cast<unsigned char>(b[i]));
            return out.str();
        }
    }
    return "same";
}

class EditingWindowBlur : public EditingWindowTest {
protected:
    // The script's blur of the capture at the positions, in order.
    std::string expectedBlur(const std::string& capture, const std::vector<std::string>& positions)
    {
        // Each call writes to the same file in the test's home, so the result is read back into
        // memory before another call can replace it.
        const std::string out = homePath() + "/expected.rgb";
        std::vector<std::string> command = {
            "python3", TQ_SOURCE_DIR "/tests/screenshot/editing_window_images.py", "blur", capture,
            out};
        command.insert(command.end(), positions.begin(), positions.end());
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns a string.
        EXPECT_EQ(runProcess(command).exitCode, 0);
        return editing_test::readFile(out);
    }
};

TEST(BlurImageRegion, TinyImageMatchesTheValuesWorkedOutByHand)
{
    // One row 0, 160, 0 in red. Left to right: 0; 0 + (2560 * 6) / 16 = 960 -> 60;
    // 960 + ((0 - 960) * 6) / 16 = 600 -> 37. Right to left from 37 (592): 592 +
    // ((960 - 592) * 6) / 16 = 730 -> 45; 730 + ((0 - 730) * 6) / 16 = 457 -> 28.
    // The column passes see one pixel each and change nothing.
    QImage image(3, 1, QImage::Format_RGB32);
    // Green is 7 in all three pixels. A channel without differences has to come out unchanged, so
    // a filter that mixed channels would show up there while red is being smoothed.
    image.setPixel(0, 0, qRgb(0, 7, 0));
    image.setPixel(1, 0, qRgb(160, 7, 0));
    image.setPixel(2, 0, qRgb(0, 7, 0));
    const QImage blurred =
        SelectionWindowWidget::blurImageRegion(image, QRect(0, 0, 3, 1), 4, false);
    EXPECT_EQ(blurred.format(), QImage::Format_ARGB32_Premultiplied);
    // The running values carry sixteenths, and storing a pixel drops the fraction: 457 / 16 =
    // 28.56 gives 28 and 730 / 16 = 45.6 gives 45. The last pixel keeps 37, since the way back
    // starts from it.
    EXPECT_EQ(qRed(blurred.pixel(0, 0)), 28);
    EXPECT_EQ(qRed(blurred.pixel(1, 0)), 45);
    EXPECT_EQ(qRed(blurred.pixel(2, 0)), 37);
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(qGreen(blurred.pixel(x, 0)), 7);
        EXPECT_EQ(qAlpha(blurred.pixel(x, 0)), 255);
    }
}

TEST(BlurImageRegion, UniformSquaresStayAndOnlyTheRectangleChanges)
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(qRgb(90, 140, 200));
    for (int y = 0; y < 40; ++y)
        image.setPixel(30, y, qRgb(255, 255, 255));
    // The white column at x = 30 lies outside this rectangle, which ends at x = 14. The filter
    // sees one colour there, so the result may differ from the input in format alone.
    const QImage blurred =
        SelectionWindowWidget::blurImageRegion(image, QRect(0, 0, 15, 15), 4, false);
    EXPECT_EQ(blurred, image.convertToFormat(QImage::Format_ARGB32_Premultiplied));

    // This rectangle covers x 25 to 39 and y 5 to 19, with the white column inside. Pixel (29, 10)
    // next to the column must change; (29, 25) is below the rectangle and (24, 10) one pixel to
    // its left, so both must stay.
    const QImage edge =
        SelectionWindowWidget::blurImageRegion(image, QRect(25, 5, 15, 15), 4, false);
    EXPECT_NE(edge.pixel(29, 10), image.pixel(29, 10));
    EXPECT_EQ(edge.pixel(29, 25), image.pixel(29, 25));
    EXPECT_EQ(edge.pixel(24, 10), image.pixel(24, 10));
}

TEST(BlurImageRegion, AlphaOnlyFiltersNothingButAlpha)
{
    // Opaque coloured and fully transparent pixels alternate, so colour and alpha both have
    // differences to smooth. Colour that was filtered by mistake would therefore be noticed.
    QImage image(16, 1, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < 16; ++x)
        image.setPixel(x, 0, x % 2 ? qRgba(0, 0, 0, 0) : qRgba(40, 50, 60, 255));
    const QImage blurred =
        SelectionWindowWidget::blurImageRegion(image, QRect(0, 0, 16, 1), 4, true);
    bool alphaChanged = false;
    for (int x = 0; x < 16; ++x) {
        const QRgb before = image.pixel(x, 0);
        const QRgb after = blurred.pixel(x, 0);
        alphaChanged = alphaChanged || qAlpha(before) != qAlpha(after);
        // The mask drops the alpha byte and leaves red, green and blue for the comparison.
        EXPECT_EQ(before & 0x00ffffffu, after & 0x00ffffffu) << x;
    }
    // Without this check a call that returned the image untouched would pass the loop above.
    EXPECT_TRUE(alphaChanged);
}

TEST(BlurImageRegion, NullImageThrowsBadImageAlloc)
{
    // A null image is answered with an exception, not with a null result, so a caller that may
    // have no image has to check or catch.
    EXPECT_THROW(SelectionWindowWidget::blurImageRegion(QImage(), QRect(0, 0, 15, 15), 4, false),
                 SelectionWindowWidget::BadImageAlloc);
}

TEST_F(EditingWindowBlur, ReportedPositionsBlurTheSquaresThePythonFilterBlurs)
{
    const std::string capture = makeCapture(64, 48, 3);
    SelectionWindowWidget& window = openWindow(capture);
    window.setEditMode(Mode::EDIT_MODE_BLURTOOL_ADD);
    // A press, a drag trail over it, a fractional position (truncated), squares cut by
    // the right, bottom and left edges.
    const std::vector<std::pair<QPointF, std::string>> reports = {
        {QPointF(0, 0), "0,0"},
        {QPointF(6, 4), "6,4"},
        {QPointF(10.6, 10.6), "10.6,10.6"},
        {QPointF(40, 30), "40,30"},
        {QPointF(55.5, 40.2), "55.5,40.2"},
        {QPointF(-3, 20), "-3,20"},
        {QPointF(63, 47), "63,47"},
    };
    std::vector<std::string> positions;
    for (const auto& [point, text] : reports) {
        // Emitting the scene's signal takes the place of the mouse. The image is read right after
        // the loop, which relies on the window handling each report before the emit returns. Each
        // blur works on the result of the one before, so the script must get the positions in the
        // same order.
        Q_EMIT window.scene()->blurToolClicked(point);
        positions.push_back(text);
    }
    const std::string expected = expectedBlur(capture, positions);
    const std::string actual = rgbBytes(window.backgroundImage());
    // Comparing inside EXPECT_TRUE keeps a failure readable: EXPECT_EQ would print both strings of
    // 64 * 48 * 3 = 9216 bytes instead of the first differing pixel.
    EXPECT_TRUE(actual == expected) << firstDifference(actual, expected, 64);

    // What the window renders for the outputs carries the blur.
    EXPECT_TRUE(rgbBytes(window.renderScreenshot()) == expected);
}

TEST_F(EditingWindowBlur, ScrolledCaptureCanBeBlurredUpToItsRightAndBottomEdges)
{
    // Wider and taller than the screen: the view is 1187 x 940 (the most that leaves room
    // for the window's toolbars on the 1280 x 1024 screen), the image 1400 x 1100.
    const std::string capture = makeCapture(1400, 1100, 5);
    SelectionWindowWidget& window = openWindow(capture);
    ASSERT_EQ(window.graphicsView()->size(), QSize(1187, 940));
    window.setEditMode(Mode::EDIT_MODE_BLURTOOL_ADD);
    // Each point lies beyond the 1187 x 940 part that fits in the view, so the positions have to
    // be taken as image pixels. A square of 15 pixels starting at x = 1385 ends at 1399, the last
    // column; the one starting at 1392 is cut.
    const std::vector<std::pair<QPointF, std::string>> reports = {
        {QPointF(1385, 500), "1385,500"},
        {QPointF(700, 1085), "700,1085"},
        {QPointF(1392.4, 1093.9), "1392.4,1093.9"},
        {QPointF(1250, 20), "1250,20"},
    };
    std::vector<std::string> positions;
    for (const auto& [point, text] : reports) {
        Q_EMIT window.scene()->blurToolClicked(point);
        positions.push_back(text);
    }
    const std::string expected = expectedBlur(capture, positions);
    const std::string actual = rgbBytes(window.backgroundImage());
    EXPECT_TRUE(actual == expected) << firstDifference(actual, expected, 1400);
    EXPECT_TRUE(actual != editing_test::readFile(capture)) << "nothing was blurred";
}

TEST_F(EditingWindowBlur, PressingInBlurModeBlursUnderThePointerAndUndoCannotRestoreIt)
{
    const std::string capture = makeCapture(200, 150, 9);
    SelectionWindowWidget& window = openWindow(capture);
    window.setEditMode(Mode::EDIT_MODE_BLURTOOL_ADD);
    QGraphicsView* view = window.graphicsView();
    const QPoint at(30, 20);
    // The pointer position can be used as the image position just because the view is neither
    // scrolled nor scaled here; the script is given the same 30,20.
    ASSERT_EQ(view->mapToScene(at), QPointF(30, 20));
    // A graphics view gets its mouse events through its viewport, so they are sent there. The
    // script blurs this spot once, so press and release together must not blur it twice.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
    const std::string expected = expectedBlur(capture, {"30,20"});
    EXPECT_TRUE(rgbBytes(window.backgroundImage()) == expected)
        << firstDifference(rgbBytes(window.backgroundImage()), expected, 200);

    // The blur is written into the background image's pixels, while undo and redo work on
    // annotations. After a click on each, the blurred pixels must still be there.
    window.editToolbar()->undoButton()->click();
    window.editToolbar()->redoButton()->click();
    EXPECT_TRUE(rgbBytes(window.backgroundImage()) == expected);
}

TEST_F(EditingWindowBlur, ReportsOutsideTheImageOrWithoutOneChangeNothing)
{
    const std::string capture = makeCapture(50, 40, 2);
    SelectionWindowWidget& window = openWindow(capture);
    // QImage shares its data until one side is written to, so this copy keeps the old pixels even
    // if the window changes its own image later.
    const QImage before = window.backgroundImage();
    // In an image of 50 x 40 the last column is 49 and the last row 39, so 50 and 40 are the first
    // positions outside. At -15 a square of 15 pixels ends at -1, just before the image begins.
    for (const QPointF& p : {QPointF(50, 10), QPointF(10, 40), QPointF(-15, 10), QPointF(10, -15)})
        Q_EMIT window.scene()->blurToolClicked(p);
    EXPECT_EQ(window.backgroundImage(), before);

    SelectionWindowWidget empty(QString::fromStdString(homePath() + "/missing.png"), QSize(),
                                nullptr);
    // blurImageRegion throws on a null image, so the window has to turn this report away before it
    // gets there; an exception out of the emit would fail the test.
    Q_EMIT empty.scene()->blurToolClicked(QPointF(1, 1));
    EXPECT_TRUE(empty.backgroundImage().isNull());
}

}  // namespace
