#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

// Every xcb reply is one malloc'ed block that the caller frees.
struct XcbFreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFreeDeleter>;

// One connection to an X11 display and the root window of its default screen. A
// display that cannot be reached leaves it unconnected; every request then fails.
class XcbDisplay {
public:
    // Empty name: the display named by DISPLAY.
    explicit XcbDisplay(const std::string& displayName = {});
    // The display a Qt program connects to, as its command line names it (Qt's own
    // "-display" option); empty: DISPLAY's.
    static std::string nameFromArguments(int argc, const char* const* argv);
    ~XcbDisplay();
    XcbDisplay(const XcbDisplay&) = delete;
    XcbDisplay& operator=(const XcbDisplay&) = delete;

    bool isConnected() const { return m_root != XCB_WINDOW_NONE; }
    // xcb's reason the connection failed or broke (XCB_CONN_ERROR, ...); 0 while it works.
    int connectionError() const;
    xcb_connection_t* connection() const { return m_connection.get(); }
    xcb_window_t root() const { return m_root; }

    // The atom of the name, made when missing; XCB_ATOM_NONE when the server does not answer.
    xcb_atom_t atom(const char* name) const;

private:
    struct ConnectionDeleter {
        void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
    };

    std::unique_ptr<xcb_connection_t, ConnectionDeleter> m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};
