// Dragging a border's edges with the real pointer (xdotool through the X server).
#include "screenshot/widgets/ChildWidget.h"
#include "screenshot/widgets/QtPrinters.h"
#include "screenshot/widgets/SimpleBorder.h"
#include "support/X11AppTest.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using tqtest::X11AppTest;

namespace {

// Drags a border's right edge, top left corner and bottom edge with real pointer events and checks
// the geometry the followed widget ends up with. SetUp starts the application, then puts the
// window at the screen's origin, so that the coordinates given to xdotool are also those of the
// parent. The events arrive through the X server, so each test polls with qWaitFor instead of
// reading the geometry straight after the drag.
class BorderDragX11 : public X11AppTest {
protected:
    void SetUp() override
    {
        startApplication("640x480x24");
        // No window manager places it: it sits at (0, 0), so global and parent
        // coordinates agree.
        m_window = std::make_unique<QWidget>(
            nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        m_window->setGeometry(0, 0, 500, 400);
        m_widget = new ChildWidget(m_window.get());
        m_border = new SimpleBorder(m_window.get());
        m_border->setWidth(4);
        m_border->setBrush(QBrush(Qt::blue));
        m_border->resizeByBorder(true);
        m_widget->attachBorder(m_border);
        m_widget->setGeometry(100, 80, 150, 100);
        m_window->show();
        m_widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        ASSERT_EQ(m_window->mapToGlobal(QPoint(0, 0)), QPoint(0, 0));
    }

    void TearDown() override
    {
        // The window goes first and takes the widget and border, its children, with it; only then
        // does the base class clean up.
        m_window.reset();
        X11AppTest::TearDown();
    }

    void drag(QPoint from, QPoint to)
    {
        // Come to the band from outside, so that the hover finds the edge.
        xdotool({"mousemove", std::to_string(from.x() + 30), std::to_string(from.y() + 30)});
        xdotool({"mousemove", std::to_string(from.x()), std::to_string(from.y())});
        xdotool({"mousedown", "1"});
        // The stop halfway gives the drag more than one move to follow.
        const QPoint middle = (from + to) / 2;
        xdotool({"mousemove", std::to_string(middle.x()), std::to_string(middle.y())});
        xdotool({"mousemove", std::to_string(to.x()), std::to_string(to.y())});
        xdotool({"mouseup", "1"});
    }

    std::unique_ptr<QWidget> m_window;
    ChildWidget* m_widget = nullptr;
    SimpleBorder* m_border = nullptr;
};

TEST_F(BorderDragX11, RightEdgeFollowsThePointer)
{
    // The right band covers x 250 to 253. The pointer moves 60 pixels, so the width grows from 150
    // to 210.
    drag(QPoint(252, 130), QPoint(312, 130));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_widget->geometry() == QRect(100, 80, 210, 100); }));
    EXPECT_EQ(m_border->geometry(), QRect(96, 76, 218, 108));
    EXPECT_FALSE(m_border->isDragging());
}

TEST_F(BorderDragX11, TopLeftCornerMovesTwoEdges)
{
    // A move of -50, -40 shifts the corner from 100, 80 to 50, 40 and enlarges the size by the
    // same amounts, to 200x140.
    drag(QPoint(98, 78), QPoint(48, 38));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_widget->geometry() == QRect(50, 40, 200, 140); }))
        << m_widget->geometry().x() << "," << m_widget->geometry().y() << " " << m_widget->width()
        << "x" << m_widget->height();
}

TEST_F(BorderDragX11, BottomEdgeDraggedPastTheTopLeavesOnePixel)
{
    // The pointer goes up 162 pixels, more than the height of 100. The height stops at 1 and the
    // top stays at 80.
    drag(QPoint(170, 182), QPoint(170, 20));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_widget->geometry() == QRect(100, 80, 150, 1); }))
        << m_widget->height();
}

}  // namespace
