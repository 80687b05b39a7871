/*
 * Queries an X server over one xcb connection, sending each request and waiting for its reply
 * before going on. Error details are not collected: a failed request shows as a null reply, which
 * the queries turn into an empty, zero or false result. The constructor reads the root, its size
 * and its pixel layout once, and rootPixels decodes images by that layout. Window listing runs
 * from viewableWindows through collect and describe, and windowsOf filters its result by a
 * property.
 */
#include "support/XConnection.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tqtest {

namespace {

// xcb's replies are malloc'ed blocks.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// A channel of a pixel under its mask, widened to 8 bits.
std::uint32_t channel(std::uint32_t pixel, std::uint32_t mask)
{
    // A zero mask has no set bit for the loop below to stop at.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    const std::uint32_t largest = mask >> shift;
    // Adding half the divisor rounds to the nearest value. With mask 0x07E0 the shift is 5 and
    // largest is 63, so a field of 32 gives (32 * 255 + 31) / 63 = 130, and a full field of 63
    // gives 255.
    return (((pixel & mask) >> shift) * 255u + largest / 2) / largest;
}

}  // namespace

void XConnection::Disconnect::operator()(xcb_connection_t* c) const
{
    xcb_disconnect(c);
}

XConnection::XConnection(const std::string& display)
    : m_connection(xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr))
{
    // xcb_connect returns a non-null object even when it fails, so the error has to be asked for.
    // The throw still releases that object, because m_connection is already constructed.
    if (xcb_connection_has_error(m_connection.get()))
        throw std::runtime_error("XConnection: cannot connect to the X server");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data;
    m_root = screen->root;
    m_screenSize = QSize(screen->width_in_pixels, screen->height_in_pixels);
    const xcb_setup_t* setup = xcb_get_setup(m_connection.get());
    // The pixmap format listed for the root's depth tells how the server lays out image rows. If
    // none matches, the defaults of 32 bits and 32 bits stay.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == screen->root_depth) {
            m_bitsPerPixel = f.data->bits_per_pixel;
            m_scanlinePad = f.data->scanline_pad;
        }
    }
    // Visuals are grouped by depth, so the root's own is found by its id across the groups.
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == screen->root_visual) {
                m_channelMasks[0] = v.data->red_mask;
                m_channelMasks[1] = v.data->green_mask;
                m_channelMasks[2] = v.data->blue_mask;
            }
        }
    }
}

XConnection::~XConnection() = default;

std::vector<std::uint32_t> XConnection::rootPixels(const QRect& area)
{
    xcb_connection_t* c = m_connection.get();
    // The plane mask ~0u asks for all bit planes. The protocol carries position and size in 16
    // bits, hence the casts.
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, static_cast<std::int16_t>(area.x()),
                      static_cast<std::int16_t>(area.y()), static_cast<std::uint16_t>(area.width()),
                      static_cast<std::uint16_t>(area.height()), ~0u),
        nullptr));
    std::vector<std::uint32_t> pixels;
    if (!image)
        return pixels;
    const auto count =
        static_cast<std::size_t>(area.width()) * static_cast<std::size_t>(area.height());
    const std::uint8_t* data = xcb_get_image_data(image.get());
    const auto length = static_cast<std::size_t>(xcb_get_image_data_length(image.get()));
    if (m_bitsPerPixel == 32) {
        // Depth 24 arrives as 32 bits a pixel.
        if (length < count * 4)
            return pixels;
        pixels.resize(count);
        std::memcpy(pixels.data(), data, count * 4);
        // The byte above the 24 colour bits is padding; clearing it lets pixels be compared as
        // plain numbers.
        for (std::uint32_t& pixel : pixels)
            pixel &= 0xFFFFFF;
        return pixels;
    }
    if (m_bitsPerPixel != 16 || m_scanlinePad <= 0)
        return pixels;
    // The server's byte order is the tests' own: it runs on the same machine.
    const std::size_t pad = static_cast<std::size_t>(m_scanlinePad);
    // Rows are rounded up to whole scanline pads: a width of 5 with a pad of 32 gives (80 + 31) /
    // 32 * 32 / 8 = 12 bytes, two more than the pixels fill. Stepping by width * 2 instead would
    // skew each following row.
    const std::size_t rowBytes =
        (static_cast<std::size_t>(area.width()) * 16 + pad - 1) / pad * pad / 8;
    if (length < rowBytes * static_cast<std::size_t>(area.height()))
        return pixels;
    pixels.reserve(count);
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            std::uint16_t raw = 0;
            std::memcpy(
                &raw,
                data + static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(x) * 2, 2);
            pixels.push_back(channel(raw, m_channelMasks[0]) << 16 |
                             channel(raw, m_channelMasks[1]) << 8 |
                             channel(raw, m_channelMasks[2]));
        }
    }
    return pixels;
}

std::vector<XWindow> XConnection::viewableWindows()
{
    std::vector<XWindow> found;
    collect(m_root, found);
    return found;
}

// Adds a window before its descendants, and siblings in the server's stacking order, lowest first.
// The tree can change between requests: a window that vanishes meanwhile yields a null reply and
// is passed over.
void XConnection::collect(std::uint32_t window, std::vector<XWindow>& found)
{
    xcb_connection_t* c = m_connection.get();
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree)
        return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr));
        // Skipping the whole subtree loses nothing, since a window below an unviewable one cannot
        // be viewable.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        found.push_back(describe(children[i]));
        collect(children[i], found);
    }
}

XWindow XConnection::describe(std::uint32_t window)
{
    xcb_connection_t* c = m_connection.get();
    XWindow result;
    result.id = window;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    // GetGeometry gives a position relative to the parent, which may be a window manager's frame.
    // Translating the window's own (0, 0) to the root gives the absolute position instead. If
    // either reply is missing, the rectangle stays null and the window is still listed.
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, m_root, 0, 0), nullptr));
    if (geometry && origin)
        result.geometry = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    result.name = textProperty(window, atom("_NET_WM_NAME"));
    if (result.name.empty())
        result.name = textProperty(window, XCB_ATOM_WM_NAME);
    return result;
}

std::vector<XWindow> XConnection::windowsOf(pid_t pid)
{
    const std::uint32_t pidAtom = atom("_NET_WM_PID");
    std::vector<XWindow> own;
    for (const XWindow& window : viewableWindows()) {
        bool present = false;
        // An absent property also reads as 0, so the value alone does not prove a match. The call
        // must stay left of the && because it sets present.
        if (cardinalProperty(window.id, pidAtom, &present) == static_cast<std::uint32_t>(pid) &&
            present)
            own.push_back(window);
    }
    return own;
}

// The property holds a window id rather than a number, but cardinalProperty accepts any type and
// only its presence counts here.
bool XConnection::hasWindowManager()
{
    bool present = false;
    cardinalProperty(m_root, atom("_NET_SUPPORTING_WM_CHECK"), &present);
    return present;
}

std::uint32_t XConnection::selectionOwner(const char* selection)
{
    const std::uint32_t name = atom(selection);
    // Without a valid atom the owner request could only fail.
    if (name == XCB_ATOM_NONE)
        return 0;
    xcb_connection_t* c = m_connection.get();
    Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, name), nullptr));
    return reply ? reply->owner : 0;
}

bool XConnection::keyboardGrabbedElsewhere()
{
    xcb_connection_t* c = m_connection.get();
    Reply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(
        c,
        xcb_grab_keyboard(c, 0, m_root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
    if (!reply)
        return false;
    if (reply->status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        // A round trip: the grab is gone before the caller sends the next input.
        Reply<xcb_get_input_focus_reply_t> sync(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        return false;
    }
    // Other refusals, such as a keyboard frozen by another client's grab, count as false.
    return reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
}

// The 0 passed for only_if_exists makes the server create an unknown atom, so XCB_ATOM_NONE comes
// back only when the request fails.
std::uint32_t XConnection::atom(const char* name)
{
    xcb_connection_t* c = m_connection.get();
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<std::uint32_t>(XCB_ATOM_NONE);
}

// The length of 1024 counts 32-bit units, so text is cut after 4096 bytes. A missing property has
// format 0 and gives an empty string; the bytes are returned without any conversion of encoding.
std::string XConnection::textProperty(std::uint32_t window, std::uint32_t property)
{
    xcb_connection_t* c = m_connection.get();
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
    if (!reply || reply->format != 8)
        return std::string();
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

// Sets *present on each call, so callers can tell a stored 0 from no value. One 32-bit unit is
// requested, and the length check keeps an empty property of format 32 from being read.
std::uint32_t XConnection::cardinalProperty(std::uint32_t window, std::uint32_t property,
                                            bool* present)
{
    xcb_connection_t* c = m_connection.get();
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr));
    *present = reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4;
    if (!*present)
        return 0;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

}  // namespace tqtest
