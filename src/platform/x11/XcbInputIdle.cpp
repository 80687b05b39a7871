#include "platform/x11/XcbInputIdle.h"

#include "platform/x11/XcbDisplay.h"

#include <xcb/screensaver.h>

namespace XcbInputIdle {

std::optional<std::uint32_t> idleMilliseconds(const std::string& displayName)
{
    const XcbDisplay display(displayName);
    if (!display.isConnected())
        return std::nullopt;
    xcb_connection_t* c = display.connection();
    // Asking an absent extension would only give an error: check that it is there first.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_screensaver_id);
    if (extension == nullptr || !extension->present)
        return std::nullopt;
    XcbReply<xcb_screensaver_query_info_reply_t> info(xcb_screensaver_query_info_reply(
        c, xcb_screensaver_query_info(c, display.root()), nullptr));
    if (!info)
        return std::nullopt;
    return info->ms_since_user_input;
}

}  // namespace XcbInputIdle
