/*
 * Notes a selection's owner at construction and later polls the server until a different window
 * owns it. One connection serves both steps; if it could not be made, the atom stays XCB_ATOM_NONE
 * and the wait fails at once.
 */
#include "platform/x11/SelectionOwnerWait.h"

#include <thread>

namespace {

constexpr std::chrono::milliseconds kPollInterval{5};

}  // namespace

SelectionOwnerWait::SelectionOwnerWait(const std::string& displayName, const char* selection)
    : m_display(displayName)
{
    if (!m_display.isConnected())
        return;
    m_selection = m_display.atom(selection);
    m_before = owner();
}

xcb_window_t SelectionOwnerWait::owner() const
{
    xcb_connection_t* c = m_display.connection();
    XcbReply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_selection), nullptr));
    return reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
}

bool SelectionOwnerWait::waitForNewOwner(std::chrono::milliseconds limit) const
{
    if (!m_display.isConnected() || m_selection == XCB_ATOM_NONE)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const xcb_window_t now = owner();
        if (now != XCB_WINDOW_NONE && now != m_before)
            return true;
        // Tested after the owner, so a limit of 0 still gets one look. A broken connection ends
        // the loop early, since owner() would go on reporting no window until the deadline.
        if (xcb_connection_has_error(m_display.connection()) ||
            std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}
