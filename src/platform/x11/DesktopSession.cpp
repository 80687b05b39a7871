/*
 * Sorts the session into a kind from an X connection and the environment. A connected display is
 * asked whether it is XWayland, first by its extension and then by the name of its first RandR
 * monitor; without a connection WAYLAND_DISPLAY decides. The kind found then tells keepQtOnX11
 * whether to set Qt's platform variable.
 */
#include "platform/x11/DesktopSession.h"

#include <xcb/randr.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const char kXWaylandExtension[] = "XWAYLAND";
// XWayland names each of its outputs (and the RandR monitor on it) this, and a number.
const char kXWaylandOutputPrefix[] = "XWAYLAND";
const char kWaylandDisplayVariable[] = "WAYLAND_DISPLAY";
const char kQtPlatformVariable[] = "QT_QPA_PLATFORM";
const char kQtX11Platform[] = "xcb";

// The name in the reply has no terminating null, so its length is passed along. A failed request
// gives an empty string.
std::string atomName(xcb_connection_t* connection, xcb_atom_t atom)
{
    const XcbReply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
    if (!reply)
        return {};
    return std::string(xcb_get_atom_name_name(reply.get()),
                       std::size_t(xcb_get_atom_name_name_length(reply.get())));
}

// The first RandR monitor's name (RandR 1.5); empty when the server has none to tell. The
// version and the monitors are asked for together: one round trip.
std::string firstMonitorName(const XcbDisplay& display)
{
    xcb_connection_t* connection = display.connection();
    // The connection caches and owns this data, so it is held by a plain pointer and must not be
    // freed. Without the prefetch in isXWayland this call could cost a round trip of its own.
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (randr == nullptr || !randr->present)
        return {};
    const xcb_randr_query_version_cookie_t versionCookie =
        xcb_randr_query_version(connection, 1, 5);
    const xcb_randr_get_monitors_cookie_t monitorsCookie =
        xcb_randr_get_monitors(connection, display.root(), 1);
    const XcbReply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(connection, versionCookie, nullptr));
    const XcbReply<xcb_randr_get_monitors_reply_t> monitors(
        xcb_randr_get_monitors_reply(connection, monitorsCookie, nullptr));
    // Both replies have been collected by now, so neither is left queued when this returns early.
    // Version 1.4 is turned away; 1.5 and 2.0 pass.
    if (!version || (version->major_version == 1 && version->minor_version < 5) || !monitors)
        return {};
    const xcb_randr_monitor_info_iterator_t it =
        xcb_randr_get_monitors_monitors_iterator(monitors.get());
    return it.rem > 0 ? atomName(connection, it.data->name) : std::string();
}

}  // namespace

namespace DesktopSession {

SessionKind detect(const XcbDisplay& display)
{
    if (display.isConnected())
        return isXWayland(display) ? SessionKind::XWayland : SessionKind::X11;
    return waylandDisplaySet() ? SessionKind::WaylandWithoutX : SessionKind::NoDisplay;
}

bool waylandDisplaySet()
{
    const char* wayland = std::getenv(kWaylandDisplayVariable);
    return wayland != nullptr && wayland[0] != '\0';
}

bool isXWayland(const XcbDisplay& display)
{
    if (!display.isConnected())
        return false;
    xcb_connection_t* connection = display.connection();
    // Both extensions are asked for in one round trip.
    xcb_prefetch_extension_data(connection, &xcb_randr_id);
    const xcb_query_extension_cookie_t cookie =
        xcb_query_extension(connection, static_cast<std::uint16_t>(std::strlen(kXWaylandExtension)),
                            kXWaylandExtension);
    const XcbReply<xcb_query_extension_reply_t> extension(
        xcb_query_extension_reply(connection, cookie, nullptr));
    // The server replies for an extension it does not know too, so a reply alone proves nothing.
    if (extension && extension->present)
        return true;
    // Matches at position 0 only: "XWAYLAND0" gives 0, while "HDMI-1" or an empty name gives npos.
    return firstMonitorName(display).rfind(kXWaylandOutputPrefix, 0) == 0;
}

void keepQtOnX11(SessionKind session)
{
    // The overwrite flag of 0 leaves an existing variable alone, even one set to an empty value.
    if (session == SessionKind::XWayland)
        ::setenv(kQtPlatformVariable, kQtX11Platform, 0);
}

std::string noXServerLine()
{
    return "tq_screenshot: this is a Wayland session without an X server: the tool needs "
           "XWayland (start the compositor with XWayland, or set DISPLAY to its X display)";
}

}  // namespace DesktopSession
