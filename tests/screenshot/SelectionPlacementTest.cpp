// Where the selection bar goes: a free corner of the selection on its screen, else a side,
// else inside the selection; for one monitor and for two, with the bar kept on one screen.
#include "screenshot/overlay/SelectionWidget.h"
#include "screenshot/widgets/QtPrinters.h"
#include "screenshot/widgets/SimpleBorder.h"
#include "screenshot/widgets/WindowGeometry.h"
#include "support/FakeDesktop.h"
#include "support/SettingsSandbox.h"

#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using tqtest::FakeDesktop;
using tqtest::SettingsSandbox;

namespace {

constexpr int kBorder = 4;
constexpr int kBarHeight = 41;

// Where a row expects the bar, from the selection S, its frame F (the border, 4 pixels
// outside) and the bar's width.
using Expected = std::function<QPoint(const QRect& s, const QRect& f, int barWidth)>;

struct PlacementCase {
    const char* name;
    QList<QRect> screens;
    QRect selection;
    Expected expected;
};

void PrintTo(const PlacementCase& c, std::ostream* os)
{
    *os << c.name;
}

const QRect kMonitor(0, 0, 1920, 1080);
// Two monitors side by side, the second lower: below it lies a strip of no screen.
const QList<QRect> kSideBySide = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
// The primary monitor right of the second one, which starts at x = 0.
const QList<QRect> kSecondOnTheLeft = {QRect(1280, 0, 1920, 1080), QRect(0, 0, 1280, 1024)};

// A backdrop covering a desktop from a table, the selection on it with the Manager's
// 4-pixel border.
class SelectionOnDesktop {
public:
    explicit SelectionOnDesktop(const QList<QRect>& screens)
    {
        auto desktop = std::make_shared<FakeDesktop>();
        for (const QRect& screen : screens)
            desktop->screenList.append(DesktopScreen{screen, screen});
        const QRect all = desktop->virtualGeometry();
        m_image = QImage(all.size(), QImage::Format_RGB32);
        for (int y = 0; y < m_image.height(); ++y)
            for (int x = 0; x < m_image.width(); ++x)
                m_image.setPixel(x, y, qRgb(x & 0xff, y & 0xff, (x * 7 + y * 3) & 0xff));
        WindowGeometry::setDesktop(desktop);
        m_backdrop = std::make_unique<QWidget>();
        m_backdrop->setGeometry(QRect(QPoint(0, 0), all.size()));
        m_selection = new SelectionWidget(m_backdrop.get(), 0);
        m_border = new SimpleBorder(m_backdrop.get());
        m_border->setWidth(kBorder);
        m_border->resizeByBorder(true);
        m_selection->attachBorder(m_border);
        m_selection->setBackgroundImage(&m_image);
        m_backdrop->show();
    }

    ~SelectionOnDesktop()
    {
        m_backdrop.reset();
        WindowGeometry::setDesktop(nullptr);
    }

    SelectionWidget* selection() const { return m_selection; }
    ActionToolbarSelection* bar() const { return m_selection->bar(); }
    SimpleBorder* border() const { return m_border; }
    const QImage& image() const { return m_image; }

    void select(const QRect& rect)
    {
        m_selection->hide();
        m_selection->setGeometry(rect);
        m_selection->show();
    }

private:
    QImage m_image;
    std::unique_ptr<QWidget> m_backdrop;
    SelectionWidget* m_selection = nullptr;
    SimpleBorder* m_border = nullptr;
};

// A home of the test's own whose program folder holds the product's style sheets.
class StyledHome : public SettingsSandbox {
public:
    StyledHome() { setValue("Location", TQ_SOURCE_DIR); }
};

class BarPlacement : public ::testing::TestWithParam<PlacementCase> {
protected:
    StyledHome m_home;
};

TEST_P(BarPlacement, PutsTheBarWhereTheRowSays)
{
    const PlacementCase& c = GetParam();
    SelectionOnDesktop desktop(c.screens);
    desktop.select(c.selection);
    ActionToolbarSelection* bar = desktop.bar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_TRUE(desktop.selection()->isBarVisible());
    const QRect frame = c.selection.adjusted(-kBorder, -kBorder, kBorder, kBorder);
    ASSERT_EQ(desktop.border()->geometry(), frame);
    EXPECT_EQ(bar->pos(), c.expected(c.selection, frame, bar->width()));
    // The size read-out is the selection's.
    EXPECT_EQ(bar->sizeLabel()->text(),
              QString("%1x%2").arg(c.selection.width()).arg(c.selection.height()));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, BarPlacement,
    ::testing::Values(
        // Room below the bottom-right corner: the bar hangs under it, 5 pixels to the left.
        PlacementCase{"below_the_bottom_right_corner",
                      {kMonitor},
                      QRect(400, 300, 600, 400),
                      [](const QRect&, const QRect& f, int w) {
                          return QPoint(f.right() - w - 5, f.bottom());
                      }},
        // Touching the bottom of the only screen: above the top-right corner.
        PlacementCase{"above_when_touching_the_bottom",
                      {kMonitor},
                      QRect(400, 700, 600, 380),
                      [](const QRect&, const QRect& f, int w) {
                          return QPoint(f.right() - w - 5, f.top() - kBarHeight);
                      }},
        // The right corner lies on no screen, the left one does: under the bottom-left corner.
        PlacementCase{
            "below_the_bottom_left_corner", kSideBySide, QRect(1700, 400, 400, 500),
            [](const QRect&, const QRect& f, int) { return QPoint(f.left() - 5, f.bottom()); }},
        // A whole monitor selected: no corner has room, the bar goes inside, bottom right.
        PlacementCase{"inside_a_selected_monitor",
                      {kMonitor},
                      QRect(4, 4, 1912, 1072),
                      [](const QRect& s, const QRect& f, int w) {
                          return QPoint(f.right() - (w - 1) - 5, s.bottom() - kBarHeight);
                      }},
        // Every corner of the selection off the screens: the fixed place inside it.
        PlacementCase{"fallback_inside_off_every_screen", kSideBySide, QRect(2000, 1030, 100, 40),
                      [](const QRect& s, const QRect&, int w) {
                          return QPoint(s.right() - w - 5, s.bottom() - 5);
                      }},
        // The selection leaves room for the bar, its frame does not: the bar is lifted onto
        // the screen instead of staying where it was.
        PlacementCase{"lifted_onto_the_screen_at_the_bottom",
                      {kMonitor},
                      QRect(400, 300, 600, 738),
                      [](const QRect&, const QRect& f, int w) {
                          return QPoint(f.right() - w - 5, 1080 - kBarHeight);
                      }},
        PlacementCase{
            "lowered_onto_the_screen_at_the_top",
            {kMonitor},
            QRect(400, 41, 600, 1039),
            [](const QRect&, const QRect& f, int w) { return QPoint(f.right() - w - 5, 0); }},
        // A bar across the gap between two monitors moves onto the screen of its left end,
        // next to the selection.
        PlacementCase{"across_two_screens_kept_on_the_left_one", kSideBySide,
                      QRect(1800, 300, 300, 200),
                      [](const QRect&, const QRect& f, int w) {
                          return QPoint(1920 - w + 3 - 5, f.bottom());
                      }},
        // With the second monitor on the left, at x = 0: onto the screen of its right end.
        PlacementCase{
            "second_screen_on_the_left_right_end", kSecondOnTheLeft, QRect(1200, 300, 200, 200),
            [](const QRect&, const QRect& f, int) { return QPoint(1280 - 5, f.bottom()); }},
        PlacementCase{"second_screen_on_the_left_left_end", kSecondOnTheLeft,
                      QRect(1150, 300, 250, 200),
                      [](const QRect&, const QRect& f, int w) {
                          return QPoint(1280 - w + 3 - 5, f.bottom());
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

QMouseEvent mouse(QEvent::Type type, QWidget* widget, const QPoint& local, Qt::MouseButton button,
                  Qt::MouseButtons buttons)
{
    return QMouseEvent(type, QPointF(local), QPointF(widget->mapToGlobal(local)), button, buttons,
                       Qt::NoModifier);
}

class SelectionMoves : public ::testing::Test {
protected:
    StyledHome m_home;
    SelectionOnDesktop m_desktop{{kMonitor}};
};

TEST_F(SelectionMoves, DraggingHidesTheBarReleasePlacesItAgainAndThePixelsFollow)
{
    SelectionWidget* selection = m_desktop.selection();
    m_desktop.select(QRect(200, 150, 300, 200));
    ASSERT_TRUE(m_desktop.bar()->isVisible());

    auto press =
        mouse(QEvent::MouseButtonPress, selection, QPoint(50, 50), Qt::LeftButton, Qt::LeftButton);
    QCoreApplication::sendEvent(selection, &press);
    EXPECT_TRUE(selection->isMoving());
    auto move = mouse(QEvent::MouseMove, selection, QPoint(50 + 120, 50 + 70), Qt::NoButton,
                      Qt::LeftButton);
    QCoreApplication::sendEvent(selection, &move);
    EXPECT_EQ(selection->geometry(), QRect(320, 220, 300, 200));
    EXPECT_FALSE(m_desktop.bar()->isVisible());
    EXPECT_FALSE(selection->isBarVisible());

    auto release =
        mouse(QEvent::MouseButtonRelease, selection, QPoint(50, 50), Qt::LeftButton, Qt::NoButton);
    QCoreApplication::sendEvent(selection, &release);
    EXPECT_FALSE(selection->isMoving());
    ASSERT_TRUE(m_desktop.bar()->isVisible());
    const QRect frame = QRect(320, 220, 300, 200).adjusted(-kBorder, -kBorder, kBorder, kBorder);
    EXPECT_EQ(m_desktop.bar()->pos(),
              QPoint(frame.right() - m_desktop.bar()->width() - 5, frame.bottom()));
    // The selection shows the desktop under its new place.
    EXPECT_EQ(selection->renderScreenshot(), m_desktop.image().copy(QRect(320, 220, 300, 200)));
}

TEST_F(SelectionMoves, ResizingByTheBorderHidesTheBarUntilTheRelease)
{
    SelectionWidget* selection = m_desktop.selection();
    m_desktop.select(QRect(200, 150, 300, 200));
    SimpleBorder* border = m_desktop.border();
    // The right edge of the border band, in the border's own coordinates.
    const QPoint edge(border->width() - 2, border->height() / 2);
    auto hover = mouse(QEvent::MouseMove, border, edge, Qt::NoButton, Qt::NoButton);
    QCoreApplication::sendEvent(border, &hover);
    auto press = mouse(QEvent::MouseButtonPress, border, edge, Qt::LeftButton, Qt::LeftButton);
    QCoreApplication::sendEvent(border, &press);
    EXPECT_FALSE(m_desktop.bar()->isVisible());
    auto drag =
        mouse(QEvent::MouseMove, border, edge + QPoint(100, 0), Qt::NoButton, Qt::LeftButton);
    QCoreApplication::sendEvent(border, &drag);
    EXPECT_EQ(selection->geometry(), QRect(200, 150, 400, 200));
    EXPECT_FALSE(m_desktop.bar()->isVisible());
    auto release = mouse(QEvent::MouseButtonRelease, border, edge + QPoint(100, 0), Qt::LeftButton,
                         Qt::NoButton);
    QCoreApplication::sendEvent(border, &release);
    ASSERT_TRUE(m_desktop.bar()->isVisible());
    EXPECT_EQ(m_desktop.bar()->sizeLabel()->text(), "400x200");
    EXPECT_EQ(selection->renderScreenshot(), m_desktop.image().copy(QRect(200, 150, 400, 200)));
}

TEST_F(SelectionMoves, RightPressAndRecaptureRemoveTheSelectionAndItsBar)
{
    SelectionWidget* selection = m_desktop.selection();
    m_desktop.select(QRect(200, 150, 300, 200));
    auto press = mouse(QEvent::MouseButtonPress, selection, QPoint(10, 10), Qt::RightButton,
                       Qt::RightButton);
    QCoreApplication::sendEvent(selection, &press);
    EXPECT_FALSE(selection->isVisible());
    EXPECT_FALSE(m_desktop.bar()->isVisible());
    EXPECT_FALSE(m_desktop.border()->isVisible());

    m_desktop.select(QRect(200, 150, 300, 200));
    ASSERT_TRUE(m_desktop.bar()->isVisible());
    m_desktop.bar()->recaptureButton()->click();
    EXPECT_FALSE(selection->isVisible());
    EXPECT_FALSE(m_desktop.bar()->isVisible());
    EXPECT_FALSE(selection->isBarVisible());
}

TEST_F(SelectionMoves, CancelEndsTheEventLoopWithZero)
{
    m_desktop.select(QRect(200, 150, 300, 200));
    QTimer::singleShot(0, m_desktop.bar()->closeButton(), &QPushButton::click);
    // A loop that the cancel button did not end is ended with 7.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST_F(SelectionMoves, CancelBeforeTheEventLoopRunsEndsItOnceItDoes)
{
    // Start-up still handles events while it waits for the hub: the click comes then.
    m_desktop.select(QRect(200, 150, 300, 200));
    m_desktop.bar()->closeButton()->click();
    QTest::qWait(100);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

}  // namespace
