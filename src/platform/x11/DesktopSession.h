#pragma once

#include "platform/x11/XcbDisplay.h"

#include <string>

// What kind of desktop the program runs on, which decides how the desktop's image is got
// (SystemDesktop): a plain X11 server, whose root window holds every window's pixels; an
// XWayland server of a Wayland compositor, whose root window holds none of the Wayland
// windows' pixels (a grab of it is black), so the image comes from the desktop portal;
// a Wayland session without any X server; or no display at all.
enum class SessionKind { X11, XWayland, WaylandWithoutX, NoDisplay };

namespace DesktopSession {

// The kind of session of the display connection (not connected: no X server), where a set
// WAYLAND_DISPLAY without an X server makes it a Wayland session. The caller keeps the
// connection until Qt has made its own: a compositor that starts XWayland on demand ends
// it again when its last client goes.
SessionKind detect(const XcbDisplay& display);

// Whether WAYLAND_DISPLAY names a Wayland compositor (set and not empty).
bool waylandDisplaySet();

// Whether the connected server is XWayland: it lists the XWAYLAND extension (XWayland 23.1
// and later) or names its RandR monitors "XWAYLAND<n>" (every XWayland, Debian 12's 22.1
// among them).
bool isXWayland(const XcbDisplay& display);

// On XWayland, makes Qt use its xcb platform (QT_QPA_PLATFORM, unless the user set one):
// the program's windows, its window list and its window message are X11's, and Qt would
// otherwise choose its Wayland platform where that is installed. Call before any thread
// runs: it changes the environment.
void keepQtOnX11(SessionKind session);

// The one line start-up prints when no X server answers on a Wayland session: the
// program's windows are X11 windows, so it needs the compositor's XWayland.
std::string noXServerLine();

}  // namespace DesktopSession
