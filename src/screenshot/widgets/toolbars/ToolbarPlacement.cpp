#include "screenshot/widgets/toolbars/ToolbarPlacement.h"

#include <array>

namespace ToolbarPlacement {

namespace {

Trace& orSilent(Trace* trace)
{
    static Trace silent;
    return trace ? *trace : silent;
}

}  // namespace

QPoint topRightOf(const QRect& r)
{
    return QPoint(r.right(), r.top());
}

QPoint bottomRightOf(const QRect& r)
{
    return QPoint(r.right(), r.bottom());
}

Collision checkScreenEdgeCollision(const QList<QRect>& screens, const QRect& r, Trace* trace)
{
    Trace& t = orSilent(trace);
    const std::array<QPoint, 4> corners = {r.topLeft(), topRightOf(r), bottomRightOf(r),
                                           r.bottomLeft()};
    std::array<bool, 4> onScreen = {false, false, false, false};
    Collision result;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect& s = screens[i];
        t.collisionScreen(i + 1);
        bool touched = false;
        for (std::size_t c = 0; c < corners.size(); ++c) {
            const bool inside = s.contains(corners[c]);
            t.collisionCorner(static_cast<CornerIndex>(c), corners[c], inside);
            onScreen[c] = onScreen[c] || inside;
            touched = touched || inside;
        }
        if (touched)
            ++result.screensTouched;
    }
    if (!onScreen[kTopLeft] && !onScreen[kTopRight])
        result.edge = EDGE_TOP;
    else if (!onScreen[kTopRight] && !onScreen[kBottomRight])
        result.edge = EDGE_RIGHT;
    else if (!onScreen[kBottomLeft] && !onScreen[kBottomRight])
        result.edge = EDGE_BOTTOM;
    else if (!onScreen[kTopLeft] && !onScreen[kBottomLeft])
        result.edge = EDGE_LEFT;
    return result;
}

preferred_corner preferredCorner(const QList<QRect>& screens, const Search& search, Trace* trace)
{
    Trace& t = orSilent(trace);
    const QRect& r = search.r;
    const int w = search.widthOffset;
    const int h = search.heightOffset;
    const int halfWidth = search.selection.width() / 2;
    const QPoint bottomRight(r.right() + w, r.bottom() + h);
    const QPoint bottomLeft(r.left() - w, r.bottom() + h);
    const QPoint topRight(r.right() + w, r.top() - h);
    const QPoint topLeft(r.left() - w, r.top() - h);
    for (int i = 0; i < screens.size(); ++i) {
        const QRect& s = screens[i];
        t.screenListed(i + 1, s);
        const int rightFromScreen = search.selection.right() - s.x();
        const bool rightFits = halfWidth <= rightFromScreen;
        // The first monitor always lets a bar hang off the selection's left.
        const bool leftFits = s.width() - search.selection.x() > halfWidth || i == 0;

        t.cornerTried(BOTTOM_RIGHT, bottomRight, rightFromScreen, halfWidth);
        if (s.contains(bottomRightOf(r)) && s.contains(bottomRight) && rightFits) {
            t.cornerFound(BOTTOM_RIGHT);
            return BOTTOM_RIGHT;
        }
        t.cornerTried(BOTTOM_LEFT, bottomLeft, rightFromScreen, halfWidth);
        if (s.contains(r.bottomLeft()) && s.contains(bottomLeft) && leftFits) {
            t.cornerFound(BOTTOM_LEFT);
            return BOTTOM_LEFT;
        }
        t.cornerTried(TOP_RIGHT, topRight, rightFromScreen, halfWidth);
        if (s.contains(topRightOf(r)) && s.contains(topRight) && rightFits) {
            t.cornerFound(TOP_RIGHT);
            return TOP_RIGHT;
        }
        t.cornerTried(TOP_LEFT, topLeft, rightFromScreen, halfWidth);
        if (s.contains(r.topLeft()) && s.contains(topLeft) && leftFits) {
            t.cornerFound(TOP_LEFT);
            return TOP_LEFT;
        }
        t.noCornerOnScreen();
    }
    return CORNER_NONE;
}

preferred_side preferredSide(const QList<QRect>& screens, const Search& search, Trace* trace)
{
    Trace& t = orSilent(trace);
    const QRect& r = search.r;
    const QPoint right(r.right() + search.widthOffset, r.bottom());
    const QPoint bottom(r.right(), r.bottom() + search.heightOffset);
    const QPoint left(r.left() - search.widthOffset, r.top());
    const QPoint top(r.left(), r.top() - search.heightOffset);
    for (int i = 0; i < screens.size(); ++i) {
        const QRect& s = screens[i];
        t.screenListed(i + 1, s);
        t.sideTried(SIDE_RIGHT, right);
        if (s.contains(bottomRightOf(r)) && s.contains(right) &&
            search.selection.right() - s.x() > search.selection.width() / 2) {
            t.sideFound(SIDE_RIGHT);
            return SIDE_RIGHT;
        }
        t.sideTried(SIDE_BOTTOM, bottom);
        if (s.contains(bottomRightOf(r)) && s.contains(bottom)) {
            t.sideFound(SIDE_BOTTOM);
            return SIDE_BOTTOM;
        }
        t.sideTried(SIDE_LEFT, left);
        if (s.contains(r.topLeft()) && s.contains(left)) {
            t.sideFound(SIDE_LEFT);
            return SIDE_LEFT;
        }
        t.sideTried(SIDE_TOP, top);
        if (s.contains(r.topLeft()) && s.contains(top)) {
            t.sideFound(SIDE_TOP);
            return SIDE_TOP;
        }
        t.noSideOnScreen();
    }
    return SIDE_NONE;
}

std::optional<QRect> screenContaining(const QList<QRect>& screens, const QPoint& a, const QPoint& b)
{
    for (const QRect& screen : screens) {
        if (screen.contains(a) || screen.contains(b))
            return screen;
    }
    return std::nullopt;
}

std::optional<QPoint> keepOnOneScreen(const QList<QRect>& screens, const QRect& bar,
                                      bool anchoredRight, int offset)
{
    if (anchoredRight) {
        const auto screen = screenContaining(screens, topRightOf(bar), bottomRightOf(bar));
        if (!screen)
            return std::nullopt;
        return QPoint(screen->left(), bar.top());
    }
    const auto screen = screenContaining(screens, bar.topLeft(), bar.bottomLeft());
    if (!screen)
        return std::nullopt;
    return QPoint(screen->left() + screen->width() - bar.width() + offset, bar.top());
}

std::optional<QPoint> liftOntoScreen(const QList<QRect>& screens, const QRect& bar,
                                     collision_edge edge)
{
    switch (edge) {
    case EDGE_TOP: {
        const auto screen = screenContaining(screens, bar.bottomLeft(), bottomRightOf(bar));
        return screen ? std::optional<QPoint>(QPoint(bar.left(), screen->top())) : std::nullopt;
    }
    case EDGE_BOTTOM: {
        const auto screen = screenContaining(screens, bar.topLeft(), topRightOf(bar));
        return screen ? std::optional<QPoint>(
                            QPoint(bar.left(), screen->top() + screen->height() - bar.height()))
                      : std::nullopt;
    }
    case EDGE_LEFT: {
        const auto screen = screenContaining(screens, topRightOf(bar), bottomRightOf(bar));
        return screen ? std::optional<QPoint>(QPoint(screen->left(), bar.top())) : std::nullopt;
    }
    case EDGE_RIGHT: {
        const auto screen = screenContaining(screens, bar.topLeft(), bar.bottomLeft());
        return screen ? std::optional<QPoint>(
                            QPoint(screen->left() + screen->width() - bar.width(), bar.top()))
                      : std::nullopt;
    }
    case EDGE_NONE: break;
    }
    return bar.topLeft();
}

std::optional<QPoint> proposedTopLeft(preferred_side side, toolbar_type type, const QRect& window,
                                      const QSize& toolbar)
{
    const int w = toolbar.width();
    const int h = toolbar.height();
    const bool action = type == ACTION_TOOLBAR;
    switch (side) {
    case SIDE_RIGHT:
        return action ? QPoint(window.right() - w, window.bottom() - h)
                      : QPoint(window.right(), window.bottom() - h);
    case SIDE_BOTTOM:
        return action ? QPoint(window.right() - w, window.bottom())
                      : QPoint(window.right() - w, window.bottom() - h);
    case SIDE_LEFT:
        return action ? QPoint(window.left(), window.bottom() - h)
                      : QPoint(window.left() - w, window.bottom() - h);
    case SIDE_TOP:
        return action ? QPoint(window.right() - w, window.top() - h)
                      : QPoint(window.right() - w, window.top());
    case SIDE_NONE: break;
    }
    return std::nullopt;
}

std::optional<QPoint> proposedTopLeft(preferred_corner corner, toolbar_type type,
                                      const QRect& window, const QSize& toolbar)
{
    const int w = toolbar.width();
    const int h = toolbar.height();
    const bool action = type == ACTION_TOOLBAR;
    switch (corner) {
    case BOTTOM_RIGHT:
        return action ? QPoint(window.right() - w, window.bottom())
                      : QPoint(window.right(), window.bottom() - h);
    case BOTTOM_LEFT:
        return action ? QPoint(window.left(), window.bottom())
                      : QPoint(window.left() - w, window.bottom() - h);
    case TOP_RIGHT:
        return action ? QPoint(window.right() - w, window.top() - h)
                      : QPoint(window.right(), window.top());
    case TOP_LEFT:
        return action ? QPoint(window.left(), window.top() - h)
                      : QPoint(window.left() - w, window.top());
    case CORNER_NONE: break;
    }
    return std::nullopt;
}

}  // namespace ToolbarPlacement
