#pragma once

#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>

#include <vector>

// One monitor: its full geometry and its work area (without panels), in global coordinates.
struct DesktopScreen {
    QRect geometry;
    QRect availableGeometry;
};

// One window of the desktop with the windows inside it.
struct DesktopWindow {
    // The window's rectangle in global coordinates, its border included.
    QRect rect;
    // The title; a null string when the window has none.
    QString title;
    // Shown on screen (mapped with every ancestor, and able to show anything).
    bool visible = false;
    // The windows inside it, front-most first.
    std::vector<DesktopWindow> children;
};

// What the overlay needs from the desktop it covers: the screens, the windows on them and
// an image of it all. The program uses the one makeSystemDesktop() returns; tests give layouts of their own,
// including ones X11 cannot produce (a desktop whose top-left corner is not (0, 0)).
class Desktop {
public:
    virtual ~Desktop() = default;

    // The rectangle spanning every screen, in global coordinates.
    virtual QRect virtualGeometry() const = 0;
    // Every screen, in screen-number order.
    virtual QList<DesktopScreen> screens() const = 0;
    // The number of the screen containing the global point, -1 when none does.
    virtual int screenNumber(const QPoint& global) const = 0;
    // The top-level windows, front-most first.
    virtual std::vector<DesktopWindow> topLevelWindows() const = 0;
    // An image of the whole virtual desktop; a null pixmap when none could be had.
    virtual QPixmap grab() const = 0;
    // Why the last grab gave no image, for the user; empty after a grab that gave one.
    virtual QString grabProblem() const { return QString(); }
};
