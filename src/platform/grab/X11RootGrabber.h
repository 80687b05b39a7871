#pragma once

#include "platform/grab/DesktopGrabber.h"
#include "platform/grab/RootGrabAhead.h"

#include <memory>
#include <string>

// The desktop of a plain X11 server is its root window: the first grab takes the one
// started ahead (RootGrabAhead) when it covers the virtual desktop, later ones and those
// without it grab the root themselves (XcbRootGrab), and where the root's pixel layout is
// not 32-bit RGB the primary screen's grab (QScreen::grabWindow) stands in. Needs a
// QGuiApplication.
class X11RootGrabber : public DesktopGrabber {
public:
    explicit X11RootGrabber(std::unique_ptr<RootGrabAhead> ahead = nullptr);

    DesktopGrab grab(const QRect& desktop) override;

private:
    // The display the program runs on (Qt's "-display", else DISPLAY's), as the grab
    // started ahead was told.
    std::string m_displayName;
    std::unique_ptr<RootGrabAhead> m_ahead;
};
