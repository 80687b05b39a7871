#pragma once

#include "platform/Desktop.h"
#include "platform/RootGrabAhead.h"
#include "platform/XcbWindowTree.h"

#include <memory>
#include <string>

// The desktop of the X11 display the application runs on: screens through QScreen,
// windows through the display's window tree, the image of the root window, which is the
// virtual desktop (XcbRootGrab, or the primary screen's grab where the root's pixel
// layout is not 32-bit RGB). Needs a QGuiApplication.
class X11Desktop : public Desktop {
public:
    // ahead: a grab started earlier, which the first grab takes when it covers the
    // virtual desktop; its display is the one the windows are read from.
    explicit X11Desktop(std::unique_ptr<RootGrabAhead> ahead = nullptr);

    QRect virtualGeometry() const override;
    QList<DesktopScreen> screens() const override;
    int screenNumber(const QPoint& global) const override;
    std::vector<DesktopWindow> topLevelWindows() const override;
    QPixmap grab() const override;

private:
    // The display the program runs on (Qt's "-display", else DISPLAY's).
    std::string m_displayName;
    XcbWindowTree m_windows;
    mutable std::unique_ptr<RootGrabAhead> m_ahead;
};
