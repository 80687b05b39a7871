#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// Where the bars of the selection and of the editing window go around a rectangle so
// that they lie on a monitor: pure functions over a list of monitor rectangles. All
// rectangles and points given to one call are in one coordinate space (the callers use
// desktop coordinates). Monitors count from 1 in the trace, in list order. Right and
// bottom are inclusive edges (x + width - 1).
namespace ToolbarPlacement {
Q_NAMESPACE

enum preferred_corner {
    CORNER_NONE = 0,
    BOTTOM_RIGHT = 1,
    BOTTOM_LEFT = 2,
    TOP_RIGHT = 3,
    TOP_LEFT = 4
};
enum preferred_side { SIDE_NONE = 0, SIDE_RIGHT = 1, SIDE_BOTTOM = 2, SIDE_LEFT = 3, SIDE_TOP = 4 };
enum collision_edge { EDGE_NONE = 0, EDGE_TOP = 1, EDGE_BOTTOM = 2, EDGE_RIGHT = 3, EDGE_LEFT = 4 };
// Which bar a placement is for: the editing window has two, the selection one.
enum toolbar_type { ACTION_TOOLBAR = 0, EDIT_TOOLBAR = 1 };
Q_ENUM_NS(preferred_corner)
Q_ENUM_NS(preferred_side)
Q_ENUM_NS(collision_edge)
Q_ENUM_NS(toolbar_type)

// The four corners in the order they are tested: top-left, top-right, bottom-right,
// bottom-left.
enum CornerIndex { kTopLeft = 0, kTopRight = 1, kBottomRight = 2, kBottomLeft = 3 };

// Called at each step of a search, so that every caller writes its own debug texts.
// Every hook does nothing unless overridden.
class Trace {
public:
    virtual ~Trace() = default;
    // A monitor is about to be tried by a corner or side search.
    virtual void screenListed(int /*number*/, const QRect& /*screen*/) {}
    // A corner of a rectangle was tested against a monitor by the collision test.
    virtual void collisionScreen(int /*number*/) {}
    virtual void collisionCorner(CornerIndex /*corner*/, const QPoint& /*point*/, bool /*inside*/)
    {
    }
    // A corner is about to be tested with its offset point; rightFromScreen and halfWidth
    // are the numbers of the width test.
    virtual void cornerTried(preferred_corner /*corner*/, const QPoint& /*offset*/,
                             int /*rightFromScreen*/, int /*halfWidth*/)
    {
    }
    virtual void cornerFound(preferred_corner /*corner*/) {}
    virtual void noCornerOnScreen() {}
    virtual void sideTried(preferred_side /*side*/, const QPoint& /*offset*/) {}
    virtual void sideFound(preferred_side /*side*/) {}
    virtual void noSideOnScreen() {}
};

QPoint topRightOf(const QRect& r);
QPoint bottomRightOf(const QRect& r);

struct Collision {
    collision_edge edge = EDGE_NONE;
    // Monitors that contain at least one corner; more than one means the rectangle
    // spans monitors.
    int screensTouched = 0;
};
// The first edge whose two corners lie on no monitor, tested top, right, bottom, left.
Collision checkScreenEdgeCollision(const QList<QRect>& screens, const QRect& r,
                                   Trace* trace = nullptr);

// A search around rectangle r: offsets are the bar's width (0 for the selection bar,
// which goes only below or above) and height; selection is the window whose width
// halves in the width tests.
struct Search {
    QRect r;
    QRect selection;
    int widthOffset = 0;
    int heightOffset = 0;
};
preferred_corner preferredCorner(const QList<QRect>& screens, const Search& search,
                                 Trace* trace = nullptr);
// With a width offset of 0 (the selection bar) the top side is never reached: the left
// side answers first wherever the top side could.
preferred_side preferredSide(const QList<QRect>& screens, const Search& search,
                             Trace* trace = nullptr);

// The first monitor that contains a or b, or nothing.
std::optional<QRect> screenContaining(const QList<QRect>& screens, const QPoint& a,
                                      const QPoint& b);
// The place that moves a bar across the gap between two monitors wholly onto one: the
// monitor of its right end (the bar starts at that monitor's left edge) when anchoredRight,
// else of its left end (the bar ends at that monitor's right edge, plus offset).
std::optional<QPoint> keepOnOneScreen(const QList<QRect>& screens, const QRect& bar,
                                      bool anchoredRight, int offset);
// The place that lifts a bar past a monitor edge back onto the monitor of its other two
// corners: below the top, above the bottom, right of the left or left of the right edge.
std::optional<QPoint> liftOntoScreen(const QList<QRect>& screens, const QRect& bar,
                                     collision_edge edge);

// The editing window's proposed top-left corners for a toolbar of the given size around
// the window rectangle; nothing for none or a value out of range.
std::optional<QPoint> proposedTopLeft(preferred_side side, toolbar_type type, const QRect& window,
                                      const QSize& toolbar);
std::optional<QPoint> proposedTopLeft(preferred_corner corner, toolbar_type type,
                                      const QRect& window, const QSize& toolbar);

}  // namespace ToolbarPlacement
