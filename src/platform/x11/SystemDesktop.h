#pragma once

#include "platform/grab/DesktopGrabber.h"
#include "platform/grab/RootGrabAhead.h"
#include "platform/x11/Desktop.h"
#include "platform/x11/DesktopSession.h"

#include <memory>
#include <string>

// The desktop of the system the program runs on. The one place that chooses the
// platform's implementation; everything else sees the Desktop interface only.

// The grabber for the kind of session, started at once: on a plain X11 server the root's
// grab begins on a thread of its own (RootGrabAhead, taking the launcher's helper's grab
// when the options name its socket); on XWayland the root holds none of the Wayland
// windows' pixels, so the helper's socket is closed unread and the image will come from
// the desktop portal (PortalGrabber). Call before any other thread runs.
std::unique_ptr<DesktopGrabber> startDesktopGrab(SessionKind session,
                                                 RootGrabAhead::Options options);
// The desktop whose images come from the grabber (none: the X11 root's), its windows read
// from the display named (empty: DISPLAY's).
std::shared_ptr<Desktop> makeSystemDesktop(std::unique_ptr<DesktopGrabber> grabber = nullptr,
                                           const std::string& displayName = std::string());
// The X11 desktop whose first image is the grab started ahead.
std::shared_ptr<Desktop> makeSystemDesktop(std::unique_ptr<RootGrabAhead> ahead);
