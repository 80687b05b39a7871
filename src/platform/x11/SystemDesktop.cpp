/*
 * Picks the grabber for the session and builds the desktop around it; both factory overloads end
 * in the same X11Desktop.
 */
#include "platform/x11/SystemDesktop.h"

#include "platform/grab/PortalGrabber.h"
#include "platform/grab/X11RootGrabber.h"
#include "platform/x11/X11Desktop.h"

#include <utility>

std::unique_ptr<DesktopGrabber> startDesktopGrab(SessionKind session,
                                                 RootGrabAhead::Options options)
{
    if (session == SessionKind::XWayland)
        return std::make_unique<PortalGrabber>();
    return std::make_unique<X11RootGrabber>(std::make_unique<RootGrabAhead>(std::move(options)));
}

std::shared_ptr<Desktop> makeSystemDesktop(std::unique_ptr<DesktopGrabber> grabber,
                                           const std::string& displayName)
{
    // X11Desktop calls its grabber without a null check, so a null one is replaced here.
    if (!grabber)
        grabber = std::make_unique<X11RootGrabber>();
    return std::make_shared<X11Desktop>(std::move(grabber), displayName);
}

std::shared_ptr<Desktop> makeSystemDesktop(std::unique_ptr<RootGrabAhead> ahead)
{
    // Read before the move below, which leaves ahead empty. A null ahead gives an empty name.
    const std::string displayName = ahead ? ahead->displayName() : std::string();
    return makeSystemDesktop(std::make_unique<X11RootGrabber>(std::move(ahead)), displayName);
}
