// The annotation scene in a real QGraphicsView on a private X display: drawing and
// handle drags with QTest mouse events, and the window's pixels read back with
// ImageMagick.

#include "AnnotationTestSupport.h"

#include "screenshot/widgets/annotations/AnnotationArrow.h"
#include "screenshot/widgets/annotations/AnnotationFrame.h"
#include "screenshot/widgets/annotations/AnnotationHandle.h"
#include "screenshot/widgets/annotations/AnnotationHighlight.h"
#include "screenshot/widgets/annotations/AnnotationInterface.h"
#include "support/ServerSync.h"

#include <QApplication>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using tqtest::syncWithServer;

namespace {

// Upper limit in milliseconds for each polled condition and for the pixel reader's process; a
// condition that comes true sooner ends its wait at once.
constexpr int kWaitMs = 5000;

// Shows the scene in a view of the same size, 400 by 300, without a frame or scroll bars and
// aligned to the top left. Scene point (x, y) is therefore viewport pixel (x, y), and the tests
// use the same numbers for mouse positions, item geometry and grabbed pixels.
class AnnotationView : public ::testing::Test {
protected:
    void SetUp() override
    {
        annotation_test::setSelectedColorSetting("0,128,255");
        scene.setSceneRect(0, 0, 400, 300);
        view.setScene(&scene);
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view.setBackgroundBrush(Qt::white);
        view.setFixedSize(400, 300);
        view.move(0, 0);
        view.show();
        // The mouse events and window grabs need a window that is really on the display. A failure
        // here is fatal, so gtest skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // Park the pointer outside the view so no hover starts by accident.
        QCursor::setPos(view.mapToGlobal(QPoint(600, 500)));
    }

    // mapFromScene() gives whole pixels, so a fractional scene position is rounded here.
    QPoint at(QPointF p) const { return view.mapFromScene(p); }
    void press(QPointF p)
    {
        pointerTo(p);
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, at(p));
    }
    // The buttonless move that a real pointer makes on its way to a press; it updates
    // the scene's hover state.
    void pointerTo(QPointF p)
    {
        const QPoint local = at(p);
        // sendEvent() delivers at once, so the hover state is up to date before the press that
        // follows in press().
        QMouseEvent event(QEvent::MouseMove, local, view.viewport()->mapToGlobal(local),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }
    void move(QPointF p) { QTest::mouseMove(view.viewport(), at(p)); }
    void release(QPointF p) { QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at(p)); }
    // Presses at the first point, moves through the rest and releases at the last. The path needs
    // at least one point: {{100, 100}, {200, 160}} gives a press, one move and a release, while a
    // single point gives a press and a release without a move.
    void drag(std::initializer_list<QPointF> path)
    {
        const QPointF* p = path.begin();
        press(*p);
        for (++p; p != path.end(); ++p)
            move(*p);
        release(*(path.end() - 1));
    }
    void click(QPointF p)
    {
        press(p);
        release(p);
    }
    // Keeps the event loop running while it polls, so that pending paints can happen; handles
    // change their visibility there. Returns false if the condition is still unmet after kWaitMs.
    template <typename Condition>
    bool waitFor(Condition condition)
    {
        return QTest::qWaitFor(condition, kWaitMs);
    }
    static bool allVisible(const AnnotationHandle::Corners& corners)
    {
        for (const AnnotationHandle* handle : corners) {
            if (!handle->isVisible())
                return false;
        }
        return true;
    }
    // Draws the frame from (100, 100) to (200, 160) and leaves the scene in frame mode. Returns
    // null if nothing was added or the last item is not a frame, so callers that use the result
    // check it first.
    AnnotationFrame* drawFrame()
    {
        scene.setMode(AnnotationInterface::MODE_FRAME);
        drag({{100, 100}, {150, 130}, {200, 160}});
        return scene.undoList().isEmpty()
                   ? nullptr
                   : qgraphicsitem_cast<AnnotationFrame*>(scene.undoList().last());
    }

    // Declared before the view, so that the view, which only points to the scene, is destroyed
    // first.
    AnnotationInterface scene;
    QGraphicsView view;
};

TEST_F(AnnotationView, CornerHandleResizesWithTheOppositeCornerFixed)
{
    AnnotationFrame* frame = drawFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->rect(), QRectF(100, 100, 100, 60));
    ASSERT_TRUE(waitFor([&] { return !frame->handles()[0]->isVisible(); }));

    click({100, 130});  // the outline: state 1, handles show at the next paint
    EXPECT_EQ(frame->state(), AnnotationHandle::ItemPressed);
    ASSERT_TRUE(waitFor([&] { return allVisible(frame->handles()); }));

    // Still in frame mode: a press on a handle drags it and draws nothing.
    drag({{200, 160}, {230, 180}, {260, 200}});
    // The size stays 1 because the press on the handle started no second frame. The bottom right
    // corner went from (200, 160) to (260, 200) while (100, 100) stayed fixed, hence width 160 and
    // height 100.
    EXPECT_EQ(scene.undoList().size(), 1);
    EXPECT_EQ(frame->state(), AnnotationHandle::HandleDragged);
    EXPECT_EQ(frame->rect(), QRectF(100, 100, 160, 100));
    const AnnotationHandle::Corners corners = frame->handles();
    EXPECT_EQ(corners[AnnotationHandle::TOP_LEFT]->centreIn(frame), QPointF(100, 100));
    EXPECT_EQ(corners[AnnotationHandle::TOP_RIGHT]->centreIn(frame), QPointF(260, 100));
    EXPECT_EQ(corners[AnnotationHandle::BOTTOM_RIGHT]->centreIn(frame), QPointF(260, 200));
    EXPECT_EQ(corners[AnnotationHandle::BOTTOM_LEFT]->centreIn(frame), QPointF(100, 200));
    EXPECT_FALSE(frame->isSelected()) << "a corner update deselects the frame";
    EXPECT_FALSE(corners[AnnotationHandle::BOTTOM_RIGHT]->isDragging());

    // On past the opposite corner: negative width and height, handles on the corners.
    drag({{260, 200}, {150, 120}, {50, 40}});
    // The rectangle is not normalised: the dragged corner ends at (50, 40), so the width is 50 -
    // 100 = -50 and the height 40 - 100 = -60. Corner names stay with their handles, and TOP_LEFT
    // is still the fixed point (100, 100) although it now lies at the lower right on screen.
    EXPECT_EQ(frame->rect(), QRectF(100, 100, -50, -60));
    EXPECT_EQ(corners[AnnotationHandle::TOP_LEFT]->centreIn(frame), QPointF(100, 100));
    EXPECT_EQ(corners[AnnotationHandle::TOP_RIGHT]->centreIn(frame), QPointF(50, 100));
    EXPECT_EQ(corners[AnnotationHandle::BOTTOM_RIGHT]->centreIn(frame), QPointF(50, 40));
    EXPECT_EQ(corners[AnnotationHandle::BOTTOM_LEFT]->centreIn(frame), QPointF(100, 40));
    // The geometry used for painting and hit testing must still cover the positive area from (50,
    // 40) to (100, 100). The point (50, 70) lies on the edge that has crossed over.
    EXPECT_TRUE(frame->boundingRect().contains(QRectF(50, 40, 50, 60)));
    EXPECT_TRUE(frame->shape().contains(QPointF(50, 70)));
    EXPECT_EQ(scene.undoList().size(), 1);
}

TEST_F(AnnotationView, HighlightResizesFromItsTopLeftHandle)
{
    scene.setMode(AnnotationInterface::MODE_HIGHLIGHT);
    drag({{100, 100}, {200, 160}});
    ASSERT_EQ(scene.undoList().size(), 1);
    auto* highlight = qgraphicsitem_cast<AnnotationHighlight*>(scene.undoList().last());
    ASSERT_NE(highlight, nullptr);
    // Without a drawing tool, the click and the drag below can only select or resize.
    scene.setMode(AnnotationInterface::MODE_NONE);
    click({150, 130});  // anywhere inside: a highlight is solid
    EXPECT_TRUE(highlight->isSelected());
    ASSERT_TRUE(waitFor([&] { return allVisible(highlight->handles()); }));

    drag({{100, 100}, {90, 95}, {80, 90}});
    // The bottom right corner stays at (200, 160), so a top left of (80, 90) gives width 200 - 80
    // = 120 and height 160 - 90 = 70. The two neighbouring corners each follow in one coordinate.
    EXPECT_EQ(highlight->rect(), QRectF(80, 90, 120, 70));
    EXPECT_EQ(highlight->handles()[AnnotationHandle::TOP_RIGHT]->centreIn(highlight),
              QPointF(200, 90));
    EXPECT_EQ(highlight->handles()[AnnotationHandle::BOTTOM_LEFT]->centreIn(highlight),
              QPointF(80, 160));
    EXPECT_FALSE(highlight->isSelected());
}

TEST_F(AnnotationView, ArrowHandleRepointsTheArrowAndKeepsItSelected)
{
    scene.setMode(AnnotationInterface::MODE_ARROW);
    drag({{50, 250}, {100, 250}, {150, 250}});
    ASSERT_EQ(scene.undoList().size(), 1);
    auto* arrow = qgraphicsitem_cast<AnnotationArrow*>(scene.undoList().last());
    ASSERT_NE(arrow, nullptr);
    // The line starts at the head, where the drag ended, and finishes at the tail, where it began.
    EXPECT_EQ(arrow->line(), QLineF(150, 250, 50, 250));

    click({100, 250});  // selected at the release because it did not move
    EXPECT_TRUE(arrow->isSelected());
    EXPECT_EQ(arrow->state(), AnnotationHandle::ItemPressed);
    ASSERT_TRUE(waitFor([&] { return arrow->headHandle()->isVisible(); }));

    // Takes the head handle from (150, 250) to (150, 200). The tail stays where it was, and the
    // arrow remains selected, unlike the frame and highlight, which a corner update deselects.
    drag({{150, 250}, {150, 230}, {150, 200}});
    EXPECT_EQ(arrow->line(), QLineF(150, 200, 50, 250));
    EXPECT_EQ(arrow->head().first(), QPointF(150, 200));
    EXPECT_TRUE(arrow->isSelected());
    EXPECT_EQ(arrow->tailHandle()->centreIn(arrow), QPointF(50, 250));
    EXPECT_EQ(scene.undoList().size(), 1);
}

TEST_F(AnnotationView, HandleClickWithoutMovingRunsTheOwnersUpdateOnce)
{
    AnnotationFrame* frame = drawFrame();
    ASSERT_NE(frame, nullptr);
    click({100, 130});
    ASSERT_TRUE(waitFor([&] { return allVisible(frame->handles()); }));

    // Created after the click that selects the frame, so the counts below cover the click on the
    // handle alone.
    annotation_test::DebugCapture debug;
    click({200, 160});
    EXPECT_EQ(frame->rect(), QRectF(100, 100, 100, 60));
    EXPECT_FALSE(frame->isSelected());
    const QStringList messages = debug.messages();
    EXPECT_TRUE(
        messages.contains(QStringLiteral("line:  95 AnnotationHandle:: mousePressEvent 2")));
    EXPECT_TRUE(
        messages.contains(QStringLiteral("line:  124 AnnotationHandle:: mouseReleaseEvent 2")));
    // One update must run even though the pointer did not move: the owner recomputes its rectangle
    // from the unmoved corner, gets the same one and loses its selection. No position change may
    // be reported.
    EXPECT_EQ(messages.count(QStringLiteral("line:  228 AnnotationFrame:: updatePosition")), 1);
    EXPECT_EQ(messages.count(QStringLiteral("case AnnotationHandle::BOTTOM_RIGHT...")), 1);
    EXPECT_FALSE(messages.contains(QStringLiteral("line:  170 AnnotationHandle:: posChange")));

    scene.setMode(AnnotationInterface::MODE_ARROW);
    drag({{50, 250}, {150, 250}});
    auto* arrow = qgraphicsitem_cast<AnnotationArrow*>(scene.undoList().last());
    ASSERT_NE(arrow, nullptr);
    click({100, 250});
    ASSERT_TRUE(waitFor([&] { return arrow->tailHandle()->isVisible(); }));
    // The same click on an arrow's handle leaves both the line and the selection as they were.
    click({50, 250});  // the tail handle
    EXPECT_TRUE(arrow->isSelected());
    EXPECT_EQ(arrow->line(), QLineF(150, 250, 50, 250));
}

// The colour of one pixel of an image file, read by ImageMagick.
QColor magickPixel(const QString& file, int x, int y)
{
    QProcess convert;
    convert.start(QStringLiteral("convert"),
                  {file, QStringLiteral("-format"),
                   QStringLiteral("%[pixel:p{%1,%2}]").arg(x).arg(y), QStringLiteral("info:")});
    // A process that does not start, runs too long or fails gives an invalid QColor. That is
    // unequal to every valid colour in EXPECT_EQ, and near() reads it as black.
    if (!convert.waitForFinished(kWaitMs) || convert.exitCode() != 0)
        return QColor();
    const QString text = QString::fromLatin1(convert.readAllStandardOutput());
    // Takes the runs of digits in order: "srgb(0,128,255)" gives 0, 128 and 255, and a fourth
    // number, such as an alpha, is ignored. A text with fewer than three numbers, such as a colour
    // name, gives an invalid colour.
    QRegularExpression number(QStringLiteral("\\d+"));
    QList<int> values;
    for (auto it = number.globalMatch(text); it.hasNext();)
        values.append(it.next().captured().toInt());
    if (values.size() < 3)
        return QColor();
    return QColor(values[0], values[1], values[2]);
}

// The view's window as the X server shows it, grabbed by ImageMagick's import.
bool grabWindow(const QWidget& window, const QString& file)
{
    // The window id is passed in hexadecimal: 31 would become "0x1f".
    const QString id = QStringLiteral("0x%1").arg(window.winId(), 0, 16);
    // execute() blocks until the program ends and returns a negative value if it could not start
    // or crashed, so only a clean exit with 0 counts as a grab.
    return QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), id, file}) == 0;
}

TEST_F(AnnotationView, WindowPixelsShowOutlineBlendAndHoverDarkening)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    drawFrame();
    // Set after the frame is drawn, so the frame keeps the colour from the setting and only the
    // highlight turns red.
    scene.setColor(QColor(255, 0, 0));
    scene.setMode(AnnotationInterface::MODE_HIGHLIGHT);
    drag({{250, 50}, {350, 150}});
    ASSERT_EQ(scene.undoList().size(), 2);
    auto* frame = qgraphicsitem_cast<AnnotationFrame*>(scene.undoList().first());
    // repaint() draws at once instead of queueing a paint. The sync has to follow before the grab,
    // because import is a separate process that sees only what the X server has already drawn.
    view.viewport()->repaint();
    ASSERT_TRUE(syncWithServer());

    const QString plain = dir.filePath(QStringLiteral("plain.png"));
    ASSERT_TRUE(grabWindow(view, plain)) << "ImageMagick import failed";
    // The outline in the colour of "screenshot_selectedcolor" (0,128,255).
    EXPECT_EQ(magickPixel(plain, 100, 130), QColor(0, 128, 255));
    // A point inside the frame but off its outline: the white background shows that the frame is
    // not filled.
    EXPECT_EQ(magickPixel(plain, 150, 130), QColor(255, 255, 255));
    // 0.7 * (255, 0, 0) + 0.3 * white = (255, 76.5, 76.5).
    EXPECT_TRUE(annotation_test::near(magickPixel(plain, 300, 100), QColor(255, 77, 77), 2))
        << qPrintable(magickPixel(plain, 300, 100).name());

    // A real pointer over the outline: hover, then (0,128,255).darker(130) = (0,98,196).
    QTest::mouseMove(view.viewport(), at(QPointF(100, 150)));
    // The move reaches the frame through the event loop, so the hover has to be awaited before the
    // repaint; otherwise the grab could still show the plain colour.
    ASSERT_TRUE(waitFor([&] { return frame->isHovered(); }));
    view.viewport()->repaint();
    ASSERT_TRUE(syncWithServer());
    const QString hovered = dir.filePath(QStringLiteral("hovered.png"));
    ASSERT_TRUE(grabWindow(view, hovered));
    // Sampled on the same left edge as the pointer, 30 pixels above it. The tolerance of 1 allows
    // for rounding: 128 / 1.3 is about 98.5 and 255 / 1.3 about 196.2.
    EXPECT_TRUE(annotation_test::near(magickPixel(hovered, 100, 120), QColor(0, 98, 196), 1))
        << qPrintable(magickPixel(hovered, 100, 120).name());
}

}  // namespace
