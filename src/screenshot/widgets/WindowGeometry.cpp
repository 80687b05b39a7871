#include "screenshot/widgets/WindowGeometry.h"

#include "common/utils/OsUtility.h"
#include "platform/x11/SystemDesktop.h"

#include <QDebug>

#include <algorithm>
#include <cstdlib>

namespace {

// The process-wide state: the desktop that is read and the two caches kept from the
// first use on.
struct GeometryState {
    std::shared_ptr<Desktop> desktop;
    // Null (left 0, top 0, right -1, bottom -1) until first read.
    QRect desktopRect;
    QList<SnapRect> snapList;
};

GeometryState& state()
{
    static GeometryState instance;
    return instance;
}

Desktop& desktop()
{
    GeometryState& s = state();
    if (!s.desktop)
        s.desktop = makeSystemDesktop();
    return *s.desktop;
}

QRect desktopRect()
{
    GeometryState& s = state();
    if (s.desktopRect.isValid())
        return s.desktopRect;
    s.desktopRect = desktop().virtualGeometry();
    qDebug() << "[SCREENSHOT] The geometry is " << s.desktopRect;
    return s.desktopRect;
}

}  // namespace

namespace WindowGeometry {

QRect zovodevGeometry()
{
    return desktopRect();
}

QPoint toZovodev(const QPoint& global)
{
    return global - desktopRect().topLeft();
}

int toZovodevX(int globalX)
{
    return globalX - desktopRect().left();
}

int toZovodevY(int globalY)
{
    return globalY - desktopRect().top();
}

QPoint screenTopLeft(int screen)
{
    const QList<DesktopScreen> screens = desktop().screens();
    if (screens.isEmpty())
        return QPoint();
    const int index = (screen >= 0 && screen < screens.size()) ? screen : 0;
    return toZovodev(screens[index].geometry.topLeft());
}

QList<QRect> screenRects()
{
    const QPoint origin = desktopRect().topLeft();
    QList<QRect> rects;
    for (const DesktopScreen& screen : desktop().screens())
        rects.append(screen.geometry.translated(-origin));
    return rects;
}

bool enumWindowProc(const DesktopWindow& window, QList<SnapRect>* list)
{
    // Children first, so that a point over a child snaps to the child.
    for (const DesktopWindow& child : window.children)
        enumWindowProc(child, list);
    if (!window.visible)
        return true;
    const QRect rect = window.rect.normalized();
    if (rect.width() == 0 || rect.height() == 0)
        return true;
    list->append(SnapRect(rect, window.title.isEmpty() ? QString() : window.title));
    return true;
}

QList<SnapRect> snapRects()
{
    QList<SnapRect>& list = state().snapList;
    if (!list.isEmpty())
        return list;

    for (const DesktopWindow& window : desktop().topLevelWindows())
        enumWindowProc(window, &list);

    // A window covering the whole desktop hides everything behind it; it and what
    // follows it go, the windows in front of it (its own children too) stay.
    const QRect whole = desktopRect();
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].rect == whole) {
            list.erase(list.begin() + i, list.end());
            break;
        }
        list[i].rect.translate(-whole.topLeft());
    }

    for (const QRect& screen : screenRects())
        list.append(SnapRect(screen, QStringLiteral("screen")));
    return list;
}

SnapRect rectUnderPoint(const QList<SnapRect>* list, const QRect& fallback, int x, int y)
{
    // (x, y) and the list are in desktop coordinates, the screens in global ones: the
    // point is made global to find its screen, and that screen's work area is made
    // local before it is compared with the entries.
    const QPoint origin = desktopRect().topLeft();
    const int screen = desktop().screenNumber(QPoint(x, y) + origin);
    const QList<DesktopScreen> screens = desktop().screens();
    QRect workArea;
    if (screen >= 0 && screen < screens.size())
        workArea = screens[screen].availableGeometry.translated(-origin);

    if (list) {
        for (const SnapRect& entry : *list) {
            if (entry.rect.contains(x, y) && entry.rect != workArea)
                return entry;
        }
    }
    return SnapRect(fallback, QStringLiteral("zovodev"));
}

QRect rectFromPoints(const QPoint& a, const QPoint& b)
{
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

QRect moveInside(const QRect& r, const QRect& area)
{
    const int x = std::max(std::min(r.x(), area.x() + area.width() - r.width()), area.x());
    const int y = std::max(std::min(r.y(), area.y() + area.height() - r.height()), area.y());
    return QRect(QPoint(x, y), r.size());
}

int borderHitTest(const QRect& r, int x, int y)
{
    const int w = r.width();
    const int h = r.height();
    const int dx = std::min(x, w - x);
    const int dy = std::min(y, h - y);
    if (std::min(dx, dy) > kBorderBand)
        return EdgeNone;
    // Far from both vertical edges: the top or bottom band.
    if (dx >= kCornerZone)
        return (h - y <= y) ? EdgeBottom : EdgeTop;
    // Far from both horizontal edges: the left or right band.
    if (dy >= kCornerZone)
        return (w - x <= x) ? EdgeRight : EdgeLeft;
    // In a corner zone: the corner nearest by manhattan length.
    const int topLeft = std::abs(x) + std::abs(y);
    const int topRight = std::abs(x - w) + std::abs(y);
    const int bottomLeft = std::abs(x) + std::abs(y - h);
    const int bottomRight = std::abs(x - w) + std::abs(y - h);
    if (std::min(topLeft, bottomRight) < std::min(topRight, bottomLeft))
        return bottomRight <= topLeft ? EdgeBottomRight : EdgeTopLeft;
    return topRight < bottomLeft ? EdgeTopRight : EdgeBottomLeft;
}

void grabZovodev(QPixmap& pixmap)
{
    pixmap = desktop().grab();
}

QString grabProblem()
{
    return desktop().grabProblem();
}

double dpiScaleX()
{
    return OsUtility::GetDpiScaleX();
}

double dpiScaleY()
{
    return OsUtility::GetDpiScaleY();
}

void setDesktop(std::shared_ptr<Desktop> replacement)
{
    GeometryState& s = state();
    s.desktop = std::move(replacement);
    s.desktopRect = QRect();
    s.snapList.clear();
}

}  // namespace WindowGeometry
