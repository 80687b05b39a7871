#pragma once

#include <QPixmap>
#include <QRect>
#include <QString>

// What a grab of the whole virtual desktop gives: the image, or why there is none.
struct DesktopGrab {
    QPixmap pixmap;
    // Empty with an image; otherwise said to the user after "The desktop could not be
    // captured: ".
    QString problem;
};

// How the desktop's image is got on one kind of session: one class per platform behind
// this interface (X11RootGrabber, PortalGrabber), chosen in one place (SystemDesktop).
class DesktopGrabber {
public:
    virtual ~DesktopGrabber() = default;

    // Called once the application object exists, before the widgets are built: a grab that
    // asks another process for the image sends its request here, so that the answer comes
    // while the program goes on starting.
    virtual void prepare() {}
    // The image of the desktop, which covers `desktop` (global coordinates, device pixels).
    // Called once per capture on the GUI thread.
    virtual DesktopGrab grab(const QRect& desktop) = 0;
};
