// The editing window's placement search for its two toolbars on desktops described by
// tables, in global coordinates (a monitor left of or above the primary one shifts the
// desktop), with toolbars of fixed sizes so that every place is worked out by hand.
#include "screenshot/editor/SelectionWindowWidget.h"
#include "screenshot/widgets/QtPrinters.h"
#include "screenshot/widgets/WindowGeometry.h"
#include "screenshot/widgets/toolbars/ActionToolbar.h"
#include "screenshot/widgets/toolbars/EditToolbar.h"
#include "support/FakeDesktop.h"
#include "support/SettingsSandbox.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace {

using tqtest::FakeDesktop;
using Window = SelectionWindowWidget;

constexpr int kActionWidth = 400;
constexpr int kActionHeight = 40;
constexpr int kEditWidth = 40;
constexpr int kEditHeight = 300;

// Global layouts.
const QList<QRect> kOne = {QRect(0, 0, 1920, 1080)};
const QList<QRect> kSideBySide = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
const QList<QRect> kSecondLeft = {QRect(0, 0, 1920, 1080), QRect(-1280, 0, 1280, 1024)};
const QList<QRect> kSecondAbove = {QRect(0, 0, 1920, 1080), QRect(0, -1024, 1280, 1024)};
const QList<QRect> kNone = {};

class EditingWindowPlacement : public ::testing::Test {
protected:
    void open(const QList<QRect>& screens, const QRect& geometry)
    {
        auto desktop = std::make_shared<FakeDesktop>();
        for (const QRect& screen : screens)
            desktop->screenList.append(DesktopScreen{screen, screen});
        WindowGeometry::setDesktop(desktop);
        const QString capture =
            QString::fromStdString(home.path()) + QStringLiteral("/capture.png");
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(qRgb(30, 60, 90));
        ASSERT_TRUE(image.save(capture));
        window = std::make_unique<Window>(capture, QSize());
        window->setFixedSize(geometry.size());
        window->setGeometry(geometry);
        ASSERT_EQ(window->geometry(), geometry);
        window->actionToolbar()->setFixedSize(kActionWidth, kActionHeight);
        window->editToolbar()->setFixedSize(kEditWidth, kEditHeight);
        window->actionToolbar()->move(-7777, -7777);
        window->editToolbar()->move(-8888, -8888);
    }

    void TearDown() override
    {
        window.reset();
        WindowGeometry::setDesktop(nullptr);
    }

    QPoint action() const { return window->actionToolbar()->pos(); }
    QPoint edit() const { return window->editToolbar()->pos(); }

    tqtest::SettingsSandbox home;
    std::unique_ptr<Window> window;
};

struct CornerCase {
    const char* name;
    QList<QRect> screens;
    QRect geometry;
    ToolbarPlacement::preferred_corner corner;
    QPoint action;
    QPoint edit;
    bool spans;
};

const CornerCase kCornerCases[] = {
    // Right 1119, bottom 639: the action toolbar under the bottom-right corner, the
    // edit toolbar right of it, 20 pixels lower than proposed.
    {"centred_on_one", kOne, QRect(800, 400, 320, 240), ToolbarPlacement::BOTTOM_RIGHT,
     QPoint(719, 639), QPoint(1119, 359), false},
    // The same window where the desktop begins 1280 pixels left of the primary.
    {"centred_second_on_the_left", kSecondLeft, QRect(800, 400, 320, 240),
     ToolbarPlacement::BOTTOM_RIGHT, QPoint(719, 639), QPoint(1119, 359), false},
    // On the monitor above the primary, the desktop beginning at y = -1024.
    {"on_the_monitor_above", kSecondAbove, QRect(100, -900, 400, 300),
     ToolbarPlacement::BOTTOM_RIGHT, QPoint(99, -601), QPoint(499, -881), false},
    // At the bottom edge: right 1119, top 840, bottom 1079; the top-right corner. The
    // edit toolbar proposed at (1119, 840) passes the bottom and is pulled up to end at
    // the window's bottom, plus the gap: 1079 + 1 - 300 + 20.
    {"at_the_bottom_edge", kOne, QRect(800, 840, 320, 240), ToolbarPlacement::TOP_RIGHT,
     QPoint(719, 800), QPoint(1119, 800), false},
    // Across two: bottom-left; the action toolbar at (1700, 639) reaches the second
    // monitor and goes back to end at the first one's right edge (1920 - 400); the edit
    // toolbar, now overlapped, moves left of it.
    {"across_two", kSideBySide, QRect(1700, 400, 400, 240), ToolbarPlacement::BOTTOM_LEFT,
     QPoint(1520, 639), QPoint(1480, 359), true},
};

void PrintTo(const CornerCase& c, std::ostream* os)
{
    *os << c.name;
}

class EditingWindowCorner : public EditingWindowPlacement,
                            public ::testing::WithParamInterface<CornerCase> {};

}  // namespace

TEST_P(EditingWindowCorner, CornerSearchPlacesBothToolbars)
{
    const CornerCase& c = GetParam();
    open(c.screens, c.geometry);
    EXPECT_EQ(window->usableCornerFound(), c.corner);
    EXPECT_EQ(action(), c.action);
    EXPECT_EQ(edit(), c.edit);
    EXPECT_EQ(window->spansScreens(), c.spans);
}

INSTANTIATE_TEST_SUITE_P(Layouts, EditingWindowCorner, ::testing::ValuesIn(kCornerCases),
                         [](const ::testing::TestParamInfo<CornerCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(EditingWindowPlacement, SideSearchSeparatesOverlappingToolbars)
{
    // No corner is free. The bottom side: action toolbar at (1519, 999), the edit toolbar
    // proposed at (1879, 699) + 20 overlaps it and goes below it: 999 + 40 + 20.
    open(kOne, QRect(0, 0, 1920, 1000));
    EXPECT_EQ(window->usableCornerFound(), ToolbarPlacement::CORNER_NONE);
    EXPECT_EQ(action(), QPoint(-7777, -7777));
    EXPECT_EQ(edit(), QPoint(-8888, -8888));
    EXPECT_EQ(window->usableSideFound(), ToolbarPlacement::SIDE_BOTTOM);
    EXPECT_EQ(action(), QPoint(1519, 999));
    EXPECT_EQ(edit(), QPoint(1879, 1059));
}

TEST_F(EditingWindowPlacement, WithoutMonitorsNothingMoves)
{
    open(kNone, QRect(100, 100, 400, 300));
    EXPECT_EQ(window->usableCornerFound(), ToolbarPlacement::CORNER_NONE);
    EXPECT_EQ(window->usableSideFound(), ToolbarPlacement::SIDE_NONE);
    EXPECT_EQ(action(), QPoint(-7777, -7777));
    EXPECT_EQ(edit(), QPoint(-8888, -8888));
}

TEST_F(EditingWindowPlacement, CollisionTestKeepsTheSpanningFlag)
{
    open(kSecondLeft, QRect(800, 400, 320, 240));
    // Desktop coordinates: the primary starts at x = 1280.
    EXPECT_EQ(window->screenRects(),
              (QList<QRect>{QRect(1280, 0, 1920, 1080), QRect(0, 0, 1280, 1024)}));
    EXPECT_EQ(window->checkScreenEdgeCollision(QRect(1200, 100, 200, 40)),
              ToolbarPlacement::EDGE_NONE);
    EXPECT_TRUE(window->spansScreens());
    EXPECT_EQ(window->checkScreenEdgeCollision(QRect(1400, 100, 200, 40)),
              ToolbarPlacement::EDGE_NONE);
    EXPECT_TRUE(window->spansScreens());
    // Top first, even with the left edge also off every monitor.
    EXPECT_EQ(window->checkScreenEdgeCollision(QRect(-10, -10, 100, 40)),
              ToolbarPlacement::EDGE_TOP);
}

TEST_F(EditingWindowPlacement, AdjustingLiftsEveryToolbarOntoTheMonitor)
{
    // Window (800, 400) to (1119, 639) on one monitor.
    open(kOne, QRect(800, 400, 320, 240));
    struct Case {
        const char* name;
        QRect rect;
        ToolbarPlacement::collision_edge edge;
        ToolbarPlacement::toolbar_type type;
        QPoint action;
        QPoint edit;
    };
    const Case cases[] = {
        {"action, none", QRect(10, 20, 400, 40), ToolbarPlacement::EDGE_NONE,
         ToolbarPlacement::ACTION_TOOLBAR, QPoint(10, 20), QPoint()},
        {"edit, none", QRect(10, 20, 40, 300), ToolbarPlacement::EDGE_NONE,
         ToolbarPlacement::EDIT_TOOLBAR, QPoint(), QPoint(10, 40)},
        {"action past the bottom", QRect(100, 1060, 400, 40), ToolbarPlacement::EDGE_BOTTOM,
         ToolbarPlacement::ACTION_TOOLBAR, QPoint(100, 1040), QPoint()},
        {"action past the top", QRect(100, -20, 400, 40), ToolbarPlacement::EDGE_TOP,
         ToolbarPlacement::ACTION_TOOLBAR, QPoint(100, 0), QPoint()},
        {"edit past the bottom", QRect(100, 900, 40, 300), ToolbarPlacement::EDGE_BOTTOM,
         ToolbarPlacement::EDIT_TOOLBAR, QPoint(), QPoint(100, 639 + 1 - 300 + 20)},
        {"edit past the top", QRect(100, -20, 40, 300), ToolbarPlacement::EDGE_TOP,
         ToolbarPlacement::EDIT_TOOLBAR, QPoint(), QPoint(100, 420)},
        {"action past the right", QRect(1700, 30, 400, 40), ToolbarPlacement::EDGE_RIGHT,
         ToolbarPlacement::ACTION_TOOLBAR, QPoint(1119 + 1 - 400, 30), QPoint()},
        {"edit past the right", QRect(1900, 30, 40, 300), ToolbarPlacement::EDGE_RIGHT,
         ToolbarPlacement::EDIT_TOOLBAR, QPoint(), QPoint(1900, 420)},
        {"action past the left", QRect(-30, 30, 400, 40), ToolbarPlacement::EDGE_LEFT,
         ToolbarPlacement::ACTION_TOOLBAR, QPoint(800, 30), QPoint()},
        {"edit past the left", QRect(-30, 30, 40, 300), ToolbarPlacement::EDGE_LEFT,
         ToolbarPlacement::EDIT_TOOLBAR, QPoint(), QPoint(0, 30)},
    };
    for (const Case& c : cases) {
        window->actionToolbar()->move(-7777, -7777);
        window->editToolbar()->move(-8888, -8888);
        window->adjustToolbarPosition(c.rect, c.edge, c.type);
        EXPECT_EQ(action(),
                  c.type == ToolbarPlacement::ACTION_TOOLBAR ? c.action : QPoint(-7777, -7777))
            << c.name;
        EXPECT_EQ(edit(), c.type == ToolbarPlacement::EDIT_TOOLBAR ? c.edit : QPoint(-8888, -8888))
            << c.name;
    }
}

TEST_F(EditingWindowPlacement, ProposalsOfUnknownValues)
{
    open(kOne, QRect(800, 400, 320, 240));
    EXPECT_EQ(
        window->getProposedLocation(ToolbarPlacement::SIDE_NONE, ToolbarPlacement::ACTION_TOOLBAR),
        QRect(0, 0, kActionWidth, kActionHeight));
    EXPECT_EQ(window->getProposedLocation(static_cast<ToolbarPlacement::preferred_corner>(7),
                                          ToolbarPlacement::EDIT_TOOLBAR),
              QRect(0, 0, kEditWidth, kEditHeight));
    EXPECT_EQ(window->getProposedLocation(ToolbarPlacement::BOTTOM_RIGHT,
                                          static_cast<ToolbarPlacement::toolbar_type>(2)),
              QRect());
    EXPECT_EQ(
        window->getProposedLocation(ToolbarPlacement::SIDE_TOP, ToolbarPlacement::EDIT_TOOLBAR),
        QRect(1119 - kEditWidth, 400, kEditWidth, kEditHeight));
}
