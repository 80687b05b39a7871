#pragma once

#include "platform/Desktop.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Lists the windows of an X11 display as a tree, front-most first at every level, in
// root coordinates. Only windows that are shown and can show something (viewable
// InputOutput windows) are listed; the windows inside a hidden one are hidden as well.
// Each call asks the server afresh; requests for all windows of one level of the tree
// go out together, so a call costs one round trip per level.
class XcbWindowTree {
public:
    // Titles are cut to this many UTF-16 units (the window-text buffer of 255 units
    // that the snap list was designed around, less its terminator).
    static constexpr int kMaxTitleUnits = 254;

    // Connects to the display (empty: the one named by DISPLAY). A display that cannot
    // be reached gives an empty tree.
    explicit XcbWindowTree(const std::string& displayName = {});
    ~XcbWindowTree();
    XcbWindowTree(const XcbWindowTree&) = delete;
    XcbWindowTree& operator=(const XcbWindowTree&) = delete;

    bool isConnected() const { return m_root != XCB_WINDOW_NONE; }
    std::vector<DesktopWindow> topLevelWindows() const;

private:
    struct ConnectionDeleter {
        void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
    };

    xcb_atom_t internAtom(const char* name) const;
    // One entry per window, aligned with `windows`; empty for a window not shown.
    std::vector<std::optional<DesktopWindow>> describe(const std::vector<xcb_window_t>& windows,
                                                       int depth) const;

    std::unique_ptr<xcb_connection_t, ConnectionDeleter> m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_netWmName = XCB_ATOM_NONE;
    xcb_atom_t m_utf8String = XCB_ATOM_NONE;
};
