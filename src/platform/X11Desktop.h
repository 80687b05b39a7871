#pragma once

#include "platform/Desktop.h"
#include "platform/XcbWindowTree.h"

// The desktop of the X11 display the application runs on: screens through QScreen,
// windows through the display's window tree, the image through the primary screen's grab.
// Needs a QGuiApplication.
class X11Desktop : public Desktop {
public:
    X11Desktop() = default;

    QRect virtualGeometry() const override;
    QList<DesktopScreen> screens() const override;
    int screenNumber(const QPoint& global) const override;
    std::vector<DesktopWindow> topLevelWindows() const override;
    QPixmap grab() const override;

private:
    XcbWindowTree m_windows;
};
