#pragma once

#include "platform/x11/Desktop.h"

namespace tqtest {

// A desktop described by a table: screens (full and available geometry), windows and an
// image. It can lay out what X11 cannot, such as a virtual desktop starting left of or
// above (0, 0).
class FakeDesktop : public Desktop {
public:
    QList<DesktopScreen> screenList;
    std::vector<DesktopWindow> windows;
    QPixmap image;

    QRect virtualGeometry() const override;
    QList<DesktopScreen> screens() const override { return screenList; }
    int screenNumber(const QPoint& global) const override;
    std::vector<DesktopWindow> topLevelWindows() const override { return windows; }
    QPixmap grab() const override { return image; }

    // A shown window with the given rectangle and title, and the windows inside it.
    static DesktopWindow window(const QRect& rect, const QString& title,
                                std::vector<DesktopWindow> children = {});
};

}  // namespace tqtest
