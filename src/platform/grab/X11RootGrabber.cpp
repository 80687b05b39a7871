#include "platform/grab/X11RootGrabber.h"

#include "platform/grab/RootPixelsToQt.h"
#include "platform/grab/XcbRootGrab.h"
#include "platform/x11/XcbDisplay.h"

#include <QGuiApplication>
#include <QScreen>

#include <utility>

X11RootGrabber::X11RootGrabber(std::unique_ptr<RootGrabAhead> ahead)
    : m_displayName(ahead ? ahead->displayName() : std::string()), m_ahead(std::move(ahead))
{
}

DesktopGrab X11RootGrabber::grab(const QRect& desktop)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return DesktopGrab{QPixmap(), QStringLiteral("there is no screen")};
    // Handed to the pixmap without a copy: the pixmap shares the image's pixels (in the
    // grab's own memory file), and so does its toImage().
    QImage image;
    if (m_ahead) {
        image = m_ahead->take(desktop);
        m_ahead.reset();
    }
    if (image.isNull()) {
        const XcbDisplay display(m_displayName);
        XcbRootGrab root(display);
        if (root.rootArea() == toPixelArea(desktop))
            image = toImage(root.grab(toPixelArea(desktop)));
    }
    // Without a conversion: a pixmap made from an opaque image would otherwise take the
    // display's 32-bit layout, a second desktop-sized copy of a 24-bit grab.
    if (!image.isNull())
        return DesktopGrab{QPixmap::fromImage(std::move(image), Qt::NoFormatConversion), {}};
    // With window 0 the grab's origin is the primary screen's corner, so the virtual
    // desktop's corner is given relative to it; one grab then covers every screen.
    const QPoint origin = desktop.topLeft() - primary->geometry().topLeft();
    DesktopGrab result{
        primary->grabWindow(0, origin.x(), origin.y(), desktop.width(), desktop.height()), {}};
    if (result.pixmap.isNull())
        result.problem = QStringLiteral("the X server gave no image of its root window");
    return result;
}
