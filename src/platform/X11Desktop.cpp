#include "platform/X11Desktop.h"

#include "platform/RootGrabImage.h"
#include "platform/XcbDisplay.h"
#include "platform/XcbRootGrab.h"

#include <QGuiApplication>
#include <QScreen>

#include <utility>

X11Desktop::X11Desktop(std::unique_ptr<RootGrabAhead> ahead)
    : m_displayName(ahead ? ahead->displayName() : std::string()), m_windows(m_displayName),
      m_ahead(std::move(ahead))
{
}

QRect X11Desktop::virtualGeometry() const
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->virtualGeometry() : QRect();
}

QList<DesktopScreen> X11Desktop::screens() const
{
    QList<DesktopScreen> result;
    for (const QScreen* screen : QGuiApplication::screens())
        result.append(DesktopScreen{screen->geometry(), screen->availableGeometry()});
    return result;
}

int X11Desktop::screenNumber(const QPoint& global) const
{
    const QList<QScreen*> all = QGuiApplication::screens();
    for (int i = 0; i < all.size(); ++i) {
        if (all[i]->geometry().contains(global))
            return i;
    }
    return -1;
}

std::vector<DesktopWindow> X11Desktop::topLevelWindows() const
{
    return m_windows.topLevelWindows();
}

QPixmap X11Desktop::grab() const
{
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return QPixmap();
    // With window 0 the grab's origin is the primary screen's corner, so the virtual
    // desktop's corner is given relative to it; one grab then covers every screen.
    const QRect desktop = primary->virtualGeometry();
    // Handed to the pixmap without a copy: the pixmap shares the image's pixels (in the
    // shared memory segment the server wrote them to), and so does its toImage().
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
        return QPixmap::fromImage(std::move(image), Qt::NoFormatConversion);
    const QPoint origin = desktop.topLeft() - primary->geometry().topLeft();
    return primary->grabWindow(0, origin.x(), origin.y(), desktop.width(), desktop.height());
}
