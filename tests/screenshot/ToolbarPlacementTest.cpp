// The placement geometry shared by the selection bar and the editing window's toolbars,
// on monitor layouts in desktop coordinates, with every answer worked out by hand.
#include "screenshot/widgets/toolbars/ToolbarPlacement.h"

#include <gtest/gtest.h>

#include <optional>

namespace tp = ToolbarPlacement;

namespace {

// QRect counts its last pixel as inside, so this monitor ends at x = 1919 and y = 1079, and x =
// 1920 is already off it. The edge cases below turn on that one pixel.
const QList<QRect> kOne = {QRect(0, 0, 1920, 1080)};
// The second monitor is 56 pixels shorter than the first: its last row is y = 1023, and the strip
// beneath it belongs to no monitor.
const QList<QRect> kSideBySide = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
// The primary monitor right of a second one that starts at desktop x = 0.
const QList<QRect> kSecondLeft = {QRect(1280, 0, 1920, 1080), QRect(0, 0, 1280, 1024)};
// The primary monitor below a second one: globally the second starts above y = 0.
const QList<QRect> kSecondAbove = {QRect(0, 1024, 1920, 1080), QRect(0, 0, 1280, 1024)};
// Without monitors the corner and side searches find nothing, while the collision check answers
// EDGE_TOP with zero monitors touched.
const QList<QRect> kNone = {};

// The editing window's offsets: edit toolbar width and action toolbar height.
constexpr int kW = 50;
// A band beside the window must have room for these offsets: the cases below leave 120 or 60
// pixels at a side against 50, and 80 or 50 above or below against 40.
constexpr int kH = 40;

// One window carries two expected answers because the searches differ. A corner needs room on two
// adjoining sides, so a window that leaves a single free band has a side but no corner.
struct SearchCase {
    const char* name;
    QList<QRect> screens;
    QRect window;
    tp::preferred_corner corner;
    tp::preferred_side side;
};

}  // namespace

TEST(ToolbarPlacement, CornerAndSideSearchOnEachLayout)
{
    // The rows also fix the order of preference among sides. Centred, all four are free and the
    // right wins; at the right edge the bottom wins over the left and top; in the bottom-right
    // corner the left wins over the top. At the right edge the window ends at 1600 + 320 = 1920,
    // which leaves nothing for the 50 pixels of the edit toolbar.
    const SearchCase cases[] = {
        {"centred on one", kOne, QRect(800, 400, 320, 240), tp::BOTTOM_RIGHT, tp::SIDE_RIGHT},
        {"at the bottom edge", kOne, QRect(800, 840, 320, 240), tp::TOP_RIGHT, tp::SIDE_RIGHT},
        {"at the right edge", kOne, QRect(1600, 400, 320, 240), tp::BOTTOM_LEFT, tp::SIDE_BOTTOM},
        {"at the bottom-right corner", kOne, QRect(1600, 840, 320, 240), tp::TOP_LEFT,
         tp::SIDE_LEFT},
        {"at the left edge", kOne, QRect(0, 400, 320, 240), tp::BOTTOM_RIGHT, tp::SIDE_RIGHT},
        {"at the top edge", kOne, QRect(800, 0, 320, 240), tp::BOTTOM_RIGHT, tp::SIDE_RIGHT},
        {"the whole monitor", kOne, QRect(0, 0, 1920, 1080), tp::CORNER_NONE, tp::SIDE_NONE},
        {"the monitor less a band below", kOne, QRect(0, 0, 1920, 1000), tp::CORNER_NONE,
         tp::SIDE_BOTTOM},
        {"the monitor less a band right", kOne, QRect(0, 0, 1800, 1080), tp::CORNER_NONE,
         tp::SIDE_RIGHT},
        {"the monitor less a band left", kOne, QRect(60, 0, 1860, 1080), tp::CORNER_NONE,
         tp::SIDE_LEFT},
        {"the monitor less a band above", kOne, QRect(0, 50, 1920, 1030), tp::CORNER_NONE,
         tp::SIDE_TOP},
        // The right corners lie on the second monitor; the first takes the left ones.
        {"across two", kSideBySide, QRect(1700, 400, 400, 240), tp::BOTTOM_LEFT, tp::SIDE_LEFT},
        {"on the second", kSideBySide, QRect(2200, 300, 400, 200), tp::BOTTOM_RIGHT,
         tp::SIDE_RIGHT},
        // The left corners fail their width test off the first monitor.
        {"at the second's bottom", kSideBySide, QRect(2200, 824, 400, 200), tp::TOP_RIGHT,
         tp::SIDE_RIGHT},
        {"on the left second", kSecondLeft, QRect(900, 824, 380, 200), tp::TOP_LEFT, tp::SIDE_LEFT},
        {"on the primary right of it", kSecondLeft, QRect(2000, 300, 400, 200), tp::BOTTOM_RIGHT,
         tp::SIDE_RIGHT},
        {"on the monitor above", kSecondAbove, QRect(100, 100, 400, 300), tp::BOTTOM_RIGHT,
         tp::SIDE_RIGHT},
        {"no monitors", kNone, QRect(100, 100, 400, 300), tp::CORNER_NONE, tp::SIDE_NONE},
    };
    for (const SearchCase& c : cases) {
        // The same window fills both rectangles of the search, so these rows do not tell the two
        // apart.
        const tp::Search search{c.window, c.window, kW, kH};
        // A failed expectation does not stop the loop, so the row's name is needed to tell which
        // layout went wrong.
        EXPECT_EQ(tp::preferredCorner(c.screens, search), c.corner) << c.name;
        EXPECT_EQ(tp::preferredSide(c.screens, search), c.side) << c.name;
    }
}

TEST(ToolbarPlacement, TheFirstMonitorAlwaysPassesTheLeftCornersWidthTest)
{
    // Monitor width - window x = 1920 - 2700 is below half the window's width: the left
    // corners pass only on the first monitor of the list.
    const QRect window(2700, 300, 500, 200);
    // Window and monitor both end at x = 3199, so the right corners have no room and the answer
    // depends on the left ones. Their width test compares 1920 - 2700 = -780 with 250, half the
    // window's width.
    const QRect monitor(1280, 0, 1920, 1080);
    EXPECT_EQ(tp::preferredCorner({monitor}, {window, window, kW, kH}), tp::BOTTOM_LEFT);
    // The tiny monitor is far from the window and matters through its place in the list alone: it
    // makes the real monitor second, where the failed width test counts.
    EXPECT_EQ(tp::preferredCorner({QRect(5000, 0, 10, 10), monitor}, {window, window, kW, kH}),
              tp::CORNER_NONE);
}

TEST(ToolbarPlacement, CollisionEdgesAndMonitorsTouched)
{
    struct Case {
        const char* name;
        QList<QRect> screens;
        QRect rect;
        // Where a rectangle passes two edges, the top is reported before the left, as the row at
        // (-30, -20) shows.
        tp::collision_edge edge;
        // This counts the monitors the rectangle overlaps, however small the overlap. At y = -50
        // and 40 high it ends at y = -11, so it touches none and still reports the top edge.
        int touched;
    };
    // The last pixel of the rectangle decides: 1820 + 100 - 1 = 1919 and 1040 + 40 - 1 = 1079 are
    // still inside. On the lower second monitor a rectangle from y = 1010 ends at 1049, past that
    // monitor's 1023, although the first one reaches further down.
    const Case cases[] = {
        {"inside", kOne, QRect(100, 100, 200, 40), tp::EDGE_NONE, 1},
        {"past the top", kOne, QRect(100, -50, 200, 40), tp::EDGE_TOP, 0},
        {"top first, also past the left", kOne, QRect(-30, -20, 100, 40), tp::EDGE_TOP, 1},
        {"past the right", kOne, QRect(1900, 100, 100, 40), tp::EDGE_RIGHT, 1},
        {"past the bottom", kOne, QRect(100, 1070, 200, 40), tp::EDGE_BOTTOM, 1},
        {"past the left", kOne, QRect(-30, 100, 100, 40), tp::EDGE_LEFT, 1},
        {"the last pixel is inside", kOne, QRect(1820, 1040, 100, 40), tp::EDGE_NONE, 1},
        {"across two", kSideBySide, QRect(1900, 100, 100, 40), tp::EDGE_NONE, 2},
        {"below the lower second", kSideBySide, QRect(2000, 1010, 100, 40), tp::EDGE_BOTTOM, 1},
        {"across the left second", kSecondLeft, QRect(1200, 500, 200, 40), tp::EDGE_NONE, 2},
        {"no monitors", kNone, QRect(0, 0, 10, 10), tp::EDGE_TOP, 0},
    };
    for (const Case& c : cases) {
        const tp::Collision collision = tp::checkScreenEdgeCollision(c.screens, c.rect);
        EXPECT_EQ(collision.edge, c.edge) << c.name;
        EXPECT_EQ(collision.screensTouched, c.touched) << c.name;
    }
}

TEST(ToolbarPlacement, KeepOnOneScreenUsesTheMonitorOfTheAnchoredEnd)
{
    struct Case {
        const char* name;
        QList<QRect> screens;
        QRect bar;
        // The end that stays put picks the monitor: the right end if true, the left end if false.
        // The bar is then moved wholly onto that monitor, so one straddling bar has two answers.
        bool anchoredRight;
        // The offset is added to the place found for the left-anchored bar: 1920 - 200 + 3 = 1723.
        int offset;
        // It is empty when the anchored end lies on no monitor, which leaves the caller without a
        // place to move to.
        std::optional<QPoint> place;
    };
    const Case cases[] = {
        {"right end on the second", kSideBySide, QRect(1850, 500, 200, 40), true, 0,
         QPoint(1920, 500)},
        {"left end on the first", kSideBySide, QRect(1850, 500, 200, 40), false, 3,
         QPoint(1723, 500)},
        {"right end on the primary right", kSecondLeft, QRect(1200, 500, 200, 40), true, 0,
         QPoint(1280, 500)},
        {"left end on the left second", kSecondLeft, QRect(1200, 500, 200, 40), false, 0,
         QPoint(1080, 500)},
        {"on no monitor", kOne, QRect(3000, 500, 200, 40), true, 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tp::keepOnOneScreen(c.screens, c.bar, c.anchoredRight, c.offset), c.place)
            << c.name;
}

TEST(ToolbarPlacement, LiftOntoScreenPullsTheBarBackOverTheEdge)
{
    struct Case {
        const char* name;
        QList<QRect> screens;
        QRect bar;
        // The edge is an input here, in the same type that checkScreenEdgeCollision reports, so
        // one result can be handed to the other.
        tp::collision_edge edge;
        std::optional<QPoint> place;
    };
    // Only the coordinate across the named edge changes: 1080 - 40 = 1040 at the bottom, 1920 -
    // 100 = 1820 at the right, and 1024 - 40 = 984 on the shorter monitor. The bar at x = 1500 is
    // beyond the 1280 pixels of the upper monitor, so it is lowered to the primary's top at 1024.
    // An edge without a monitor under the bar gives no place.
    const Case cases[] = {
        {"bottom", kOne, QRect(100, 1060, 200, 40), tp::EDGE_BOTTOM, QPoint(100, 1040)},
        {"top", kOne, QRect(100, -20, 200, 40), tp::EDGE_TOP, QPoint(100, 0)},
        {"left", kOne, QRect(-30, 100, 100, 40), tp::EDGE_LEFT, QPoint(0, 100)},
        {"right", kOne, QRect(1900, 100, 100, 40), tp::EDGE_RIGHT, QPoint(1820, 100)},
        {"bottom of the lower second", kSideBySide, QRect(2000, 1010, 100, 40), tp::EDGE_BOTTOM,
         QPoint(2000, 984)},
        {"top of the primary below", kSecondAbove, QRect(1500, 1010, 100, 40), tp::EDGE_TOP,
         QPoint(1500, 1024)},
        {"none leaves it", kOne, QRect(10, 20, 30, 40), tp::EDGE_NONE, QPoint(10, 20)},
        {"no monitor", kOne, QRect(3000, 1060, 200, 40), tp::EDGE_BOTTOM, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tp::liftOntoScreen(c.screens, c.bar, c.edge), c.place) << c.name;
}

TEST(ToolbarPlacement, ProposedPlacesAroundTheWindow)
{
    // Window right 1119, bottom 639; toolbar 100 by 30.
    const QRect window(800, 400, 320, 240);
    const QSize size(100, 30);
    struct SideCase {
        tp::preferred_side side;
        QPoint action;
        QPoint edit;
    };
    // With one free side, one toolbar goes into the band outside and the other stays inside the
    // window. For SIDE_RIGHT the edit toolbar starts at the window's right, 1119, while the action
    // toolbar ends there: 1119 - 100 = 1019. For SIDE_TOP the action toolbar sits above at 400 -
    // 30 = 370 and the edit toolbar inside at 400.
    const SideCase sides[] = {
        {tp::SIDE_RIGHT, QPoint(1019, 609), QPoint(1119, 609)},
        {tp::SIDE_BOTTOM, QPoint(1019, 639), QPoint(1019, 609)},
        {tp::SIDE_LEFT, QPoint(800, 609), QPoint(700, 609)},
        {tp::SIDE_TOP, QPoint(1019, 370), QPoint(1019, 400)},
    };
    for (const SideCase& c : sides) {
        EXPECT_EQ(tp::proposedTopLeft(c.side, tp::ACTION_TOOLBAR, window, size), c.action)
            << c.side;
        EXPECT_EQ(tp::proposedTopLeft(c.side, tp::EDIT_TOOLBAR, window, size), c.edit) << c.side;
    }
    struct CornerCase {
        tp::preferred_corner corner;
        QPoint action;
        QPoint edit;
    };
    // With a free corner both toolbars go outside, the action toolbar below or above and the edit
    // toolbar beside the window. For BOTTOM_LEFT the edit toolbar is at 800 - 100 = 700 and lines
    // up with the bottom at 639 - 30 = 609.
    const CornerCase corners[] = {
        {tp::BOTTOM_RIGHT, QPoint(1019, 639), QPoint(1119, 609)},
        {tp::BOTTOM_LEFT, QPoint(800, 639), QPoint(700, 609)},
        {tp::TOP_RIGHT, QPoint(1019, 370), QPoint(1119, 400)},
        {tp::TOP_LEFT, QPoint(800, 370), QPoint(700, 400)},
    };
    for (const CornerCase& c : corners) {
        EXPECT_EQ(tp::proposedTopLeft(c.corner, tp::ACTION_TOOLBAR, window, size), c.action)
            << c.corner;
        EXPECT_EQ(tp::proposedTopLeft(c.corner, tp::EDIT_TOOLBAR, window, size), c.edit)
            << c.corner;
    }
    EXPECT_EQ(tp::proposedTopLeft(tp::SIDE_NONE, tp::ACTION_TOOLBAR, window, size), std::nullopt);
    // A number cast to the corner type that has no place of its own must give an empty result, not
    // a default point.
    EXPECT_EQ(
        tp::proposedTopLeft(static_cast<tp::preferred_corner>(9), tp::EDIT_TOOLBAR, window, size),
        std::nullopt);
}
