#pragma once

#include "screenshot/widgets/SnapRect.h"

#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>

class Desktop;
struct DesktopWindow;

// Desktop coordinates and window snapping for the capture overlay. Desktop ("zovodev")
// coordinates are global coordinates minus the top-left corner of the virtual desktop,
// so the whole desktop starts at (0, 0) even when a screen lies left of or above the
// primary one. The desktop rectangle and the snap list are read once and then kept for
// the life of the process: they describe the desktop as it was when the overlay was
// prepared. GUI thread only.
namespace WindowGeometry {

// Edge codes of borderHitTest (bits): corners combine two edges.
enum Edge {
    EdgeNone = 0,
    EdgeTop = 1,
    EdgeBottom = 2,
    EdgeLeft = 4,
    EdgeRight = 8,
    EdgeTopLeft = EdgeTop | EdgeLeft,
    EdgeTopRight = EdgeTop | EdgeRight,
    EdgeBottomLeft = EdgeBottom | EdgeLeft,
    EdgeBottomRight = EdgeBottom | EdgeRight,
};

// Width of the band along each edge that counts as the border, and the length along
// the edges from a corner within which a point counts as that corner.
constexpr int kBorderBand = 10;
constexpr int kCornerZone = 20;

// The virtual desktop in global coordinates (cached).
QRect zovodevGeometry();
QPoint toZovodev(const QPoint& global);
int toZovodevX(int globalX);
int toZovodevY(int globalY);
// Top-left corner of a screen's full geometry in desktop coordinates (the first screen's
// for a number that names none).
QPoint screenTopLeft(int screen);
// Every screen's full geometry in desktop coordinates, in screen-number order.
QList<QRect> screenRects();

// A copy of the snap list, built on first use: the visible windows front-most first (each
// window's children ahead of it), cut at the first window covering the whole desktop,
// then every screen named "screen"; all in desktop coordinates.
QList<SnapRect> snapRects();
// The first entry of the list containing the desktop point (x, y), edges included, that
// is not exactly the work area of the screen under the point; else `fallback` named
// "zovodev".
SnapRect rectUnderPoint(const QList<SnapRect>* list, const QRect& fallback, int x, int y);
// The rectangle with both points inside it, |dx| + 1 by |dy| + 1 pixels.
QRect rectFromPoints(const QPoint& a, const QPoint& b);
// r moved by the least amount that puts it inside area (at area's top-left corner when
// it is larger than area).
QRect moveInside(const QRect& r, const QRect& area);
// The edge code of the point (x, y), relative to r's top-left corner, near r's border;
// only r's width and height count.
int borderHitTest(const QRect& r, int x, int y);
// An image of the whole virtual desktop; a null pixmap when none could be had.
void grabZovodev(QPixmap& pixmap);
// Why the last grabZovodev() gave no image; empty after one that gave one.
QString grabProblem();
double dpiScaleX();
double dpiScaleY();
// Appends the window's visible children (each before its parent) and then the window
// itself, unless it is hidden or empty, to the list. Always true (go on enumerating).
bool enumWindowProc(const DesktopWindow& window, QList<SnapRect>* list);

// The desktop these functions read; the X11 desktop of the application unless replaced.
// Replacing it forgets the cached desktop rectangle and snap list.
void setDesktop(std::shared_ptr<Desktop> desktop);

}  // namespace WindowGeometry
