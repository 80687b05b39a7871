/*
 * Answers for the screens from Qt, for the windows from the window tree and for the image from the
 * grabber. Screens are asked for afresh on each call, so a changed layout shows in the next
 * answer. A grab also stores its problem text, which grabProblem() returns until the next grab.
 */
#include "platform/x11/X11Desktop.h"

#include <QGuiApplication>
#include <QScreen>

#include <utility>

X11Desktop::X11Desktop(std::unique_ptr<DesktopGrabber> grabber, const std::string& displayName)
    : m_displayName(displayName), m_windows(m_displayName), m_grabber(std::move(grabber))
{
    m_grabber->prepare();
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
        // Where screens overlap, as mirrored ones do, the lowest number wins.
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
    DesktopGrab result = m_grabber->grab(virtualGeometry());
    m_grabProblem = result.problem;
    // A member of a local is not moved implicitly; without std::move the pixmap would be copied.
    return std::move(result.pixmap);
}
