// The kind of session a display is: Xvfb is plain X11, weston's XWayland (Debian 12's,
// without the XWAYLAND extension) is XWayland, and without any X server a set
// WAYLAND_DISPLAY makes a Wayland session.
#include "platform/x11/DesktopSession.h"

#include "support/ScopedEnv.h"
#include "support/WestonSession.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tqtest;

namespace {

TEST(DesktopSession, XvfbIsPlainX11)
{
    const XServer server;
    EXPECT_EQ(DesktopSession::detect(XcbDisplay(server.display())), SessionKind::X11);
}

TEST(DesktopSession, WestonsXWaylandIsXWaylandAndKeepsQtOnX11)
{
    const WestonSession weston;
    const SessionKind kind = DesktopSession::detect(XcbDisplay(weston.display()));
    EXPECT_EQ(kind, SessionKind::XWayland);
    const ScopedEnv unset("QT_QPA_PLATFORM", std::nullopt);
    DesktopSession::keepQtOnX11(kind);
    EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "xcb");
    // The user's own choice stays.
    const ScopedEnv chosen("QT_QPA_PLATFORM", std::string("offscreen"));
    DesktopSession::keepQtOnX11(kind);
    EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "offscreen");
}

TEST(DesktopSession, WithoutAnXServerWaylandDisplayTellsAWaylandSession)
{
    // A display number no server of this machine has.
    const XcbDisplay none(":65000");
    {
        const ScopedEnv wayland("WAYLAND_DISPLAY", std::string("wayland-0"));
        EXPECT_EQ(DesktopSession::detect(none), SessionKind::WaylandWithoutX);
    }
    const ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_EQ(DesktopSession::detect(none), SessionKind::NoDisplay);
    EXPECT_NE(DesktopSession::noXServerLine().find("needs XWayland"), std::string::npos);
}

}  // namespace
