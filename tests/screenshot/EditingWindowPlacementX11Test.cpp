// The editing window's toolbar placement search on a real two-monitor X server: where
// the toolbars' windows end up is read back with xwininfo.
#include "screenshot/editor/SelectionWindowWidget.h"
#include "screenshot/widgets/QtPrinters.h"
#include "screenshot/widgets/toolbars/ActionToolbar.h"
#include "screenshot/widgets/toolbars/EditToolbar.h"
#include "support/ChildProcess.h"
#include "support/SettingsSandbox.h"
#include "support/X11AppTest.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

using tqtest::twoMonitorSetup;
using tqtest::X11AppTest;

namespace {

// How long the server may take to carry out a move of the application's.
constexpr int kMoveTimeoutMs = 5000;

QPoint xwininfoPosition(const QWidget* widget)
{
    const tqtest::ProcessResult result =
        tqtest::runProcess({"xwininfo", "-id", std::to_string(widget->winId())});
    std::smatch x;
    std::smatch y;
    static const std::regex kX(R"(Absolute upper-left X:\s+(-?\d+))");
    static const std::regex kY(R"(Absolute upper-left Y:\s+(-?\d+))");
    if (result.exitCode != 0 || !std::regex_search(result.out, x, kX) ||
        !std::regex_search(result.out, y, kY))
        return QPoint(-99999, -99999);
    return QPoint(std::stoi(x[1]), std::stoi(y[1]));
}

// Where the server has the widget's window once it got there, or where it stays instead.
QPoint positionOnServer(const QWidget* widget, const QPoint& expected)
{
    QPoint position;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            position = xwininfoPosition(widget);
            return position == expected;
        },
        kMoveTimeoutMs));
    return position;
}

class EditingWindowPlacementX11 : public X11AppTest {
protected:
    void SetUp() override { startApplication("3200x1080x24", twoMonitorSetup(false)); }
    void TearDown() override
    {
        m_window.reset();
        X11AppTest::TearDown();
    }

    void open(const QRect& geometry)
    {
        const QString capture =
            QString::fromStdString(m_home.path()) + QStringLiteral("/capture.png");
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(qRgb(30, 60, 90));
        ASSERT_TRUE(image.save(capture));
        m_window = std::make_unique<SelectionWindowWidget>(capture, QSize());
        m_window->setFixedSize(geometry.size());
        m_window->setGeometry(geometry);
        m_window->actionToolbar()->setFixedSize(400, 40);
        m_window->editToolbar()->setFixedSize(40, 300);
        m_window->actionToolbar()->show();
        m_window->editToolbar()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window->actionToolbar()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window->editToolbar()));
        // Shown, the action toolbar slides open; the search reads its full height.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->actionToolbar()->height() == 40; }));
    }

    tqtest::SettingsSandbox m_home;
    std::unique_ptr<SelectionWindowWidget> m_window;
};

}  // namespace

TEST_F(EditingWindowPlacementX11, AWindowAcrossTwoMonitorsKeepsItsActionToolbarOnTheFirst)
{
    open(QRect(1700, 400, 400, 240));
    ASSERT_EQ(m_window->screenRects().size(), 2);
    EXPECT_EQ(m_window->usableCornerFound(), ToolbarPlacement::BOTTOM_LEFT);
    EXPECT_EQ(positionOnServer(m_window->actionToolbar(), QPoint(1520, 639)), QPoint(1520, 639));
    EXPECT_EQ(positionOnServer(m_window->editToolbar(), QPoint(1480, 359)), QPoint(1480, 359));
}

TEST_F(EditingWindowPlacementX11, AWindowAtTheSecondMonitorsBottomGetsItsTopRightCorner)
{
    open(QRect(2200, 824, 400, 200));
    EXPECT_EQ(m_window->usableCornerFound(), ToolbarPlacement::TOP_RIGHT);
    // Above the window's right end; the edit toolbar, too long for the second monitor
    // below the window's top, ends at the window's bottom plus the gap.
    EXPECT_EQ(positionOnServer(m_window->actionToolbar(), QPoint(2199, 784)), QPoint(2199, 784));
    EXPECT_EQ(positionOnServer(m_window->editToolbar(), QPoint(2599, 744)), QPoint(2599, 744));
}
