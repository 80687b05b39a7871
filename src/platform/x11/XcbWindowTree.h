#pragma once

#include "platform/x11/ClientWindow.h"
#include "platform/x11/Desktop.h"
#include "platform/x11/XcbDisplay.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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

    bool isConnected() const { return m_display.isConnected(); }
    std::vector<DesktopWindow> topLevelWindows() const;

    // The clients' top-level windows, front-most first: for every top-level window the
    // first window of its subtree (itself included, nearest first) that names its process
    // or carries the window manager's WM_STATE, else the top-level window itself. Listed
    // are shown windows and the minimised ones a window manager still keeps.
    std::vector<ClientWindow> clientWindows() const;

private:
    // The root's children, front-most first; none when the display cannot be asked.
    std::vector<xcb_window_t> rootChildren() const;

    // What the client search needs to know of one window.
    struct Probe {
        bool exists = false;  // false: the window went away meanwhile
        bool viewable = false;  // mapped with every ancestor, and InputOutput
        std::optional<std::uint32_t> processId;  // _NET_WM_PID
        std::optional<std::uint32_t> wmState;  // WM_STATE's state, set by a window manager
        std::vector<xcb_window_t> children;  // front-most first
        bool isClient() const { return processId.has_value() || wmState.has_value(); }
    };

    // One entry per window, aligned with `windows`; empty for a window not shown.
    std::vector<std::optional<DesktopWindow>> describe(const std::vector<xcb_window_t>& windows,
                                                       int depth) const;
    // The client facts of each window, asked for all windows in one batch.
    std::vector<Probe> probe(const std::vector<xcb_window_t>& windows) const;
    // The nearest window below a top-level window that is a client's, with its facts.
    std::optional<std::pair<xcb_window_t, Probe>> clientBelow(const Probe& topLevel) const;

    XcbDisplay m_display;
    xcb_atom_t m_netWmName = XCB_ATOM_NONE;
    xcb_atom_t m_utf8String = XCB_ATOM_NONE;
    xcb_atom_t m_netWmPid = XCB_ATOM_NONE;
    xcb_atom_t m_wmState = XCB_ATOM_NONE;
};
