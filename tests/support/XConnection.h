#pragma once

#include <QRect>

#include <sys/types.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace tqtest {

// A window of the X server as a user sees it: its id, where it is on the root (its
// inside, without border or frame) and its title.
struct XWindow {
    std::uint32_t id = 0;
    QRect geometry;
    std::string name;  // _NET_WM_NAME, else WM_NAME
    // The id as tools take it (xdotool, xwininfo -id, xprop -id).
    std::string idText() const { return std::to_string(id); }
};

// One xcb connection to the current DISPLAY (or a given one) with the queries tests
// ask of the server: root pixels, the viewable windows of the tree and their owners'
// process ids, window titles. Throws std::runtime_error when it cannot connect.
class XConnection {
public:
    explicit XConnection(const std::string& display = std::string());
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    std::uint32_t root() const { return m_root; }
    QSize screenSize() const { return m_screenSize; }

    // The pixels (0xRRGGBB) of an area of the root window, row by row; empty when the
    // server refuses (an area off the screen). A root of 16 bits a pixel is widened to 8
    // bits a channel as import does.
    std::vector<std::uint32_t> rootPixels(const QRect& area);

    // Every viewable window of the tree below the root, bottom to top, depth first
    // (so a window manager's frames come before the clients they hold).
    std::vector<XWindow> viewableWindows();
    // The viewable windows whose _NET_WM_PID is pid: a program's own top-level windows,
    // bare or inside a window manager's frames.
    std::vector<XWindow> windowsOf(pid_t pid);
    // Whether a window manager has announced itself (_NET_SUPPORTING_WM_CHECK on the root).
    bool hasWindowManager();
    // The window owning a selection ("CLIPBOARD", "PRIMARY"); 0 when nobody owns it.
    std::uint32_t selectionOwner(const char* selection);
    // Whether another client holds an active grab of the keyboard: a grab of our own is
    // tried (and at once released when it succeeds); AlreadyGrabbed answers true.
    bool keyboardGrabbedElsewhere();

private:
    void collect(std::uint32_t window, std::vector<XWindow>& found);
    XWindow describe(std::uint32_t window);
    std::uint32_t atom(const char* name);
    std::string textProperty(std::uint32_t window, std::uint32_t property);
    std::uint32_t cardinalProperty(std::uint32_t window, std::uint32_t property, bool* present);

    struct Disconnect {
        void operator()(xcb_connection_t* c) const;
    };
    std::unique_ptr<xcb_connection_t, Disconnect> m_connection;
    std::uint32_t m_root = 0;
    QSize m_screenSize;
    // The root's pixel layout: bits a pixel, the padding of a row in bits, and its
    // visual's channel masks.
    int m_bitsPerPixel = 32;
    int m_scanlinePad = 32;
    std::uint32_t m_channelMasks[3] = {0xFF0000, 0x00FF00, 0x0000FF};
};

}  // namespace tqtest
