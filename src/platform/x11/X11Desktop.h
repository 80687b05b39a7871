#pragma once

#include "platform/grab/DesktopGrabber.h"
#include "platform/x11/Desktop.h"
#include "platform/x11/XcbWindowTree.h"

#include <memory>
#include <string>

// The desktop of the X11 display the application runs on (a plain X11 server or a
// Wayland compositor's XWayland): screens through QScreen, windows through the display's
// window tree (on XWayland the X11 clients' windows only: a client cannot list a Wayland
// compositor's own windows), the image from the session's grabber. Needs a
// QGuiApplication.
class X11Desktop : public Desktop {
public:
    // The grabber is prepared at once. displayName: the display the windows are read from
    // (Qt's "-display", else DISPLAY's; empty: DISPLAY's).
    explicit X11Desktop(std::unique_ptr<DesktopGrabber> grabber,
                        const std::string& displayName = std::string());

    QRect virtualGeometry() const override;
    QList<DesktopScreen> screens() const override;
    int screenNumber(const QPoint& global) const override;
    std::vector<DesktopWindow> topLevelWindows() const override;
    QPixmap grab() const override;
    QString grabProblem() const override { return m_grabProblem; }

private:
    // The display the program runs on (Qt's "-display", else DISPLAY's).
    std::string m_displayName;
    XcbWindowTree m_windows;
    std::unique_ptr<DesktopGrabber> m_grabber;
    mutable QString m_grabProblem;
};
