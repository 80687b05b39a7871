// The widget base and its borders: attaching, following, painting and dragging edges.
#include "screenshot/widgets/ChildWidget.h"
#include "screenshot/widgets/QtPrinters.h"
#include "screenshot/widgets/SimpleBorder.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A parent with one followed widget and its 4-pixel border, placed as the overlay's
// selection is.
class BorderFixture : public ::testing::Test {
protected:
    // Attaching comes before setGeometry, so the border's place in every test is the result of
    // following the widget. The widget and border belong to the parent, which is why they are held
    // as plain pointers.
    void SetUp() override
    {
        m_parent = std::make_unique<QWidget>();
        m_parent->resize(400, 300);
        m_widget = new ChildWidget(m_parent.get());
        m_border = new SimpleBorder(m_parent.get());
        m_border->setWidth(4);
        m_border->setBrush(QBrush(Qt::blue));
        m_border->resizeByBorder(true);
        m_widget->attachBorder(m_border);
        m_widget->setGeometry(100, 80, 150, 100);
        m_parent->show();
        m_widget->show();
        QApplication::processEvents();
    }

    // Sends a mouse event to the border at a point in the border's own coordinates.
    void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        // The global position is worked out from where the border is at this moment, so it stays
        // right after the border has moved during a drag.
        QMouseEvent event(type, QPointF(at), QPointF(m_border->mapToGlobal(at)), button, held,
                          Qt::NoModifier);
        // sendEvent delivers at once, so a test can check the result on the next line without
        // waiting. It also goes straight to the border, even for a point outside its rectangle.
        QApplication::sendEvent(m_border, &event);
    }
    // A hover and a drag step are both MouseMove events; only the held buttons tell them apart.
    void hover(QPoint at) { send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }
    void press(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        // At a press the button already counts as held, while at a release it no longer does.
        send(QEvent::MouseButtonPress, at, button, button);
    }
    void dragTo(QPoint at) { send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
    void release(QPoint at) { send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }

    // Where a point in the parent lies in the border's own coordinates right now.
    QPoint inBorder(QPoint parentPoint) const { return parentPoint - m_border->pos(); }

    std::unique_ptr<QWidget> m_parent;
    ChildWidget* m_widget = nullptr;
    SimpleBorder* m_border = nullptr;
};

TEST(ChildWidgetTest, IsHiddenAtFirstAndShowsItsBorderBelowItWhenShown)
{
    QWidget parent;
    parent.resize(200, 200);
    auto* widget = new ChildWidget(&parent);
    auto* border = new SimpleBorder(&parent);
    EXPECT_TRUE(widget->isHidden());
    EXPECT_TRUE(border->isHidden());
    widget->attachBorder(border);
    parent.show();
    widget->show();
    EXPECT_TRUE(border->isVisible());
    widget->hide();
    // The spy is created after the widget is hidden, so the one signal it counts comes from the
    // show() that follows.
    QSignalSpy geometrySpy(widget, &ChildWidget::newGeometry);
    widget->show();
    EXPECT_TRUE(border->isVisible());
    EXPECT_EQ(geometrySpy.count(), 1);
    // The widget is stacked above its border.
    EXPECT_GT(parent.children().indexOf(widget), parent.children().indexOf(border));
    widget->hide();
    EXPECT_TRUE(border->isHidden());
}

TEST_F(BorderFixture, BorderOfWidthFourSurroundsTheWidget)
{
    // Four pixels are added on each side: 100 - 4 = 96 and 80 - 4 = 76 for the corner, 150 + 8 =
    // 158 and 100 + 8 = 108 for the size.
    EXPECT_EQ(m_border->geometry(), QRect(96, 76, 158, 108));
    EXPECT_EQ(m_border->trackedRect(), QRect(100, 80, 150, 100));
    m_widget->move(10, 20);
    EXPECT_EQ(m_border->geometry(), QRect(6, 16, 158, 108));
    EXPECT_EQ(m_border->trackedRect(), QRect(10, 20, 150, 100));
}

TEST_F(BorderFixture, ReattachingMovesEveryConnectionToTheNewBorder)
{
    auto* second = new SimpleBorder(m_parent.get());
    second->setWidth(2);
    m_widget->attachBorder(second);
    QSignalSpy pressed(m_widget, &ChildWidget::mousePressed);
    // This press goes to the first border, which is no longer attached, and so must not be
    // reported by the widget.
    press(inBorder(QPoint(90, 130)));
    EXPECT_EQ(pressed.count(), 0) << "the first border still reaches the widget";

    m_widget->setGeometry(50, 50, 60, 40);
    // The first border stays where it last followed the widget. The second, 2 pixels wide,
    // surrounds the new place: 50 - 2 = 48, 60 + 4 = 64 and 40 + 4 = 44.
    EXPECT_EQ(m_border->geometry(), QRect(96, 76, 158, 108));
    EXPECT_EQ(second->geometry(), QRect(48, 48, 64, 44));

    m_widget->attachBorder(nullptr);
    // Attaching null detaches without a replacement: the former border stays alive with the parent
    // but no longer follows.
    EXPECT_EQ(m_widget->border(), nullptr);
    m_widget->move(0, 0);
    EXPECT_EQ(second->geometry(), QRect(48, 48, 64, 44));
}

TEST_F(BorderFixture, PaintsOnlyTheBandAroundTheWidget)
{
    m_parent->setStyleSheet("background: white");
    m_widget->setStyleSheet("background: rgb(0, 255, 0)");
    QApplication::processEvents();
    const QImage shot = m_parent->grab().toImage();
    // The band's four pixels are blue on every side, the widget green, the parent white.
    for (int d = 0; d < 4; ++d) {
        // The left band covers x 96 to 99, the right one 250 to 253, the top one y 76 to 79 and
        // the bottom one 180 to 183.
        EXPECT_EQ(shot.pixelColor(96 + d, 130), QColor(Qt::blue)) << d;
        EXPECT_EQ(shot.pixelColor(250 + d, 130), QColor(Qt::blue)) << d;
        EXPECT_EQ(shot.pixelColor(170, 76 + d), QColor(Qt::blue)) << d;
        EXPECT_EQ(shot.pixelColor(170, 180 + d), QColor(Qt::blue)) << d;
    }
    // Columns 95 and 254 are the first ones outside the band, and column 100 is the widget's
    // first.
    EXPECT_EQ(shot.pixelColor(95, 130), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(254, 130), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(100, 130), QColor(0, 255, 0));

    // With the default empty brush the band shows what lies under it.
    m_border->setBrush(QBrush());
    m_border->update();
    QApplication::processEvents();
    const QImage plain = m_parent->grab().toImage();
    EXPECT_EQ(plain.pixelColor(97, 130), QColor(Qt::white));
    EXPECT_EQ(plain.pixelColor(170, 182), QColor(Qt::white));
}

struct DragCase {
    const char* name;
    QPoint start;  // in the parent
    QPoint end;  // in the parent
    // The value combines one bit per side: 1 top, 2 bottom, 4 left and 8 right. A corner is the
    // sum of its two, so bottom right is 10 and top left is 5.
    int edge;
    QRect expected;
};

// GoogleTest finds this overload through the argument's type and prints the case's name instead of
// the struct's raw bytes.
void PrintTo(const DragCase& c, std::ostream* os)
{
    *os << c.name;
}

class BorderDrag : public BorderFixture, public ::testing::WithParamInterface<DragCase> {};

TEST_P(BorderDrag, MovesTheEdgesUnderThePointer)
{
    const DragCase c = GetParam();
    // The edge is read after the hover and before the press, so it has to be recognised from the
    // pointer's position alone.
    hover(inBorder(c.start));
    EXPECT_EQ(m_border->edge(), c.edge);
    press(inBorder(c.start));
    EXPECT_TRUE(m_border->isDragging());
    // Two steps, so that the re-anchored press point is used as well.
    const QPoint middle = (c.start + c.end) / 2;
    // inBorder is called again for each step, because the border moves with the widget and the
    // same parent point then has other local coordinates.
    dragTo(inBorder(middle));
    dragTo(inBorder(c.end));
    release(inBorder(c.end));
    EXPECT_FALSE(m_border->isDragging());
    // In the "top" case the pointer goes down 22 pixels, so y becomes 80 + 22 = 102 and the height
    // 100 - 22 = 78. In "leftPastRight" the right edge holds: x stops at 249, the widget's last
    // column, with a width of 1.
    EXPECT_EQ(m_widget->geometry(), c.expected);
    // The border has followed the widget.
    EXPECT_EQ(m_border->geometry(), c.expected.adjusted(-4, -4, 4, 4));
}

// The widget spans x 100..249 and y 80..179; the bands lie 4 pixels outside it, and each
// press is in the middle of its band (2 pixels out).
INSTANTIATE_TEST_SUITE_P(
    Edges, BorderDrag,
    ::testing::Values(DragCase{"right", {252, 130}, {292, 130}, 8, QRect(100, 80, 190, 100)},
                      DragCase{"left", {98, 130}, {58, 130}, 4, QRect(60, 80, 190, 100)},
                      DragCase{"top", {170, 78}, {170, 100}, 1, QRect(100, 102, 150, 78)},
                      DragCase{"bottom", {170, 182}, {170, 202}, 2, QRect(100, 80, 150, 120)},
                      DragCase{"bottomRight", {252, 182}, {272, 212}, 10, QRect(100, 80, 170, 130)},
                      DragCase{"topLeft", {98, 78}, {88, 58}, 5, QRect(90, 60, 160, 120)},
                      // Past the opposite edge: one pixel is left.
                      DragCase{"leftPastRight", {98, 130}, {400, 130}, 4, QRect(249, 80, 1, 100)},
                      DragCase{"rightPastLeft", {252, 130}, {0, 130}, 8, QRect(100, 80, 1, 100)},
                      DragCase{"topPastBottom", {170, 78}, {170, 290}, 1, QRect(100, 179, 150, 1)}),
    [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.name); });

TEST_F(BorderFixture, PressesThatStartNoDragStillReachTheWidget)
{
    QSignalSpy pressed(m_widget, &ChildWidget::mousePressed);
    // The right button on an edge.
    hover(inBorder(QPoint(252, 130)));
    press(inBorder(QPoint(252, 130)), Qt::RightButton);
    EXPECT_FALSE(m_border->isDragging());
    // Resizing disabled.
    m_border->resizeByBorder(false);
    // A left press on the same edge would start a drag if resizing were still on.
    press(inBorder(QPoint(252, 130)));
    EXPECT_FALSE(m_border->isDragging());
    ASSERT_EQ(pressed.count(), 2);
    // The signal's first argument is the widget that was pressed, here the border and not the
    // widget it surrounds.
    EXPECT_EQ(pressed.at(0).at(0).value<QWidget*>(), m_border);
    EXPECT_EQ(m_widget->geometry(), QRect(100, 80, 150, 100));
}

struct EdgeCursor {
    const char* name;
    QPoint at;
    Qt::CursorShape shape;
};

void PrintTo(const EdgeCursor& c, std::ostream* os)
{
    *os << c.name;
}

// Opposite corners share a cursor, since both are dragged along the same diagonal.
const EdgeCursor kEdgeCursors[] = {
    {"top", {170, 78}, Qt::SizeVerCursor},
    {"right", {252, 130}, Qt::SizeHorCursor},
    {"top_left", {98, 78}, Qt::SizeFDiagCursor},
    {"bottom_right", {252, 182}, Qt::SizeFDiagCursor},
    {"top_right", {252, 78}, Qt::SizeBDiagCursor},
    {"bottom_left", {98, 182}, Qt::SizeBDiagCursor},
};

class BorderHover : public BorderFixture, public ::testing::WithParamInterface<EdgeCursor> {};

TEST_P(BorderHover, HoverSetsTheResizeCursorOfTheEdge)
{
    // No button is pressed: moving over the band has to be enough to change the cursor.
    hover(inBorder(GetParam().at));
    EXPECT_EQ(m_border->cursor().shape(), GetParam().shape);
}

INSTANTIATE_TEST_SUITE_P(Edges, BorderHover, ::testing::ValuesIn(kEdgeCursors),
                         [](const ::testing::TestParamInfo<EdgeCursor>& info) {
                             // These names become part of the test names, where GoogleTest accepts
                             // only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

}  // namespace
