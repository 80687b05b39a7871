#include "platform/x11/XcbWindowTree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// X trees are shallow; this only stops a runaway walk of a misbehaving server.
constexpr int kMaxDepth = 64;
// A window manager puts the client window at most a few levels below its frame.
constexpr int kMaxClientDepth = 4;
// WM_STATE's state of a minimised window (ICCCM: 1 normal, 3 iconic).
constexpr std::uint32_t kIconicState = 3;
// Enough bytes for kMaxTitleUnits UTF-16 units in any encoding (at most 3 bytes per unit).
constexpr std::uint32_t kTitleLongs = 256;

// The requests for one window, sent before any reply is read.
struct Pending {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t netWmName;
    xcb_get_property_cookie_t wmName;
    xcb_query_tree_cookie_t tree;
};

QString cutTitle(QString title)
{
    if (title.size() > XcbWindowTree::kMaxTitleUnits) {
        title.truncate(XcbWindowTree::kMaxTitleUnits);
        // Never end on half of a surrogate pair.
        if (title.back().isHighSurrogate())
            title.chop(1);
    }
    if (title.isEmpty())
        return QString();
    return title;
}

QString propertyText(const xcb_get_property_reply_t* reply, xcb_atom_t utf8String)
{
    if (!reply || reply->format != 8 || reply->type == XCB_ATOM_NONE)
        return QString();
    const char* data = static_cast<const char*>(xcb_get_property_value(reply));
    const int length = xcb_get_property_value_length(reply);
    if (length <= 0)
        return QString();
    // Stop at the first NUL: some clients send the C string's terminator along.
    const int textLength = static_cast<int>(strnlen(data, static_cast<std::size_t>(length)));
    if (reply->type == utf8String)
        return QString::fromUtf8(data, textLength);
    // STRING is ISO 8859-1; COMPOUND_TEXT is that as well for everything but escapes.
    return QString::fromLatin1(data, textLength);
}

// The first 32-bit item of a property of the given type, if it has one.
std::optional<std::uint32_t> firstCardinal(const xcb_get_property_reply_t* reply, xcb_atom_t type)
{
    if (!reply || reply->type != type || reply->format != 32 ||
        xcb_get_property_value_length(reply) < 4)
        return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
}

std::vector<xcb_window_t> frontMostFirst(const xcb_query_tree_reply_t* tree)
{
    const xcb_window_t* first = xcb_query_tree_children(tree);
    // X lists the children bottom to top.
    std::vector<xcb_window_t> windows(first, first + xcb_query_tree_children_length(tree));
    std::reverse(windows.begin(), windows.end());
    return windows;
}

}  // namespace

XcbWindowTree::XcbWindowTree(const std::string& displayName) : m_display(displayName)
{
    if (!isConnected())
        return;
    m_netWmName = m_display.atom("_NET_WM_NAME");
    m_utf8String = m_display.atom("UTF8_STRING");
    m_netWmPid = m_display.atom("_NET_WM_PID");
    m_wmState = m_display.atom("WM_STATE");
}

XcbWindowTree::~XcbWindowTree() = default;

std::vector<xcb_window_t> XcbWindowTree::rootChildren() const
{
    if (!isConnected())
        return {};
    xcb_connection_t* c = m_display.connection();
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, m_display.root()), nullptr));
    if (!tree)
        return {};
    return frontMostFirst(tree.get());
}

std::vector<DesktopWindow> XcbWindowTree::topLevelWindows() const
{
    // The snap list wants the front-most first.
    const std::vector<xcb_window_t> windows = rootChildren();
    std::vector<DesktopWindow> shown;
    for (auto& window : describe(windows, 0)) {
        if (window)
            shown.push_back(std::move(*window));
    }
    return shown;
}

std::vector<std::optional<DesktopWindow>> XcbWindowTree::describe(
    const std::vector<xcb_window_t>& windows, int depth) const
{
    std::vector<std::optional<DesktopWindow>> described(windows.size());
    if (windows.empty() || depth > kMaxDepth)
        return described;
    xcb_connection_t* c = m_display.connection();

    std::vector<Pending> pending;
    pending.reserve(windows.size());
    for (xcb_window_t w : windows) {
        Pending p;
        p.attributes = xcb_get_window_attributes(c, w);
        p.geometry = xcb_get_geometry(c, w);
        p.origin = xcb_translate_coordinates(c, w, m_display.root(), 0, 0);
        p.netWmName = xcb_get_property(c, 0, w, m_netWmName, m_utf8String, 0, kTitleLongs);
        p.wmName =
            xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kTitleLongs);
        p.tree = xcb_query_tree(c, w);
        pending.push_back(p);
    }

    // Every reply is read so that none is left queued on the connection. The children of
    // all windows of this level are then asked for in one batch: nextLevel holds them as
    // consecutive runs, runs[i] the length of window i's run.
    std::vector<xcb_window_t> nextLevel;
    std::vector<std::size_t> runs(windows.size(), 0);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const Pending& p = pending[i];
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, p.attributes, nullptr));
        XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, p.geometry, nullptr));
        XcbReply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(c, p.origin, nullptr));
        XcbReply<xcb_get_property_reply_t> netWmName(
            xcb_get_property_reply(c, p.netWmName, nullptr));
        XcbReply<xcb_get_property_reply_t> wmName(xcb_get_property_reply(c, p.wmName, nullptr));
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, p.tree, nullptr));

        // A window destroyed meanwhile answers with errors; it is simply left out.
        if (!attributes || !geometry || !origin || !tree)
            continue;
        if (attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
            continue;

        DesktopWindow window;
        window.visible = true;
        const int border = geometry->border_width;
        // The translated origin is the inside corner; the border lies around it.
        window.rect = QRect(origin->dst_x - border, origin->dst_y - border,
                            geometry->width + 2 * border, geometry->height + 2 * border);
        QString title = propertyText(netWmName.get(), m_utf8String);
        if (title.isNull())
            title = propertyText(wmName.get(), m_utf8String);
        window.title = cutTitle(title);
        described[i] = std::move(window);

        const xcb_window_t* first = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        // Bottom to top from the server; front-most first here.
        nextLevel.insert(nextLevel.end(), std::make_reverse_iterator(first + count),
                         std::make_reverse_iterator(first));
        runs[i] = static_cast<std::size_t>(count);
    }

    std::vector<std::optional<DesktopWindow>> children = describe(nextLevel, depth + 1);
    std::size_t next = 0;
    for (std::size_t i = 0; i < described.size(); ++i) {
        for (std::size_t k = 0; k < runs[i]; ++k, ++next) {
            if (described[i] && children[next])
                described[i]->children.push_back(std::move(*children[next]));
        }
    }
    return described;
}

std::vector<XcbWindowTree::Probe> XcbWindowTree::probe(
    const std::vector<xcb_window_t>& windows) const
{
    struct Cookies {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t pid;
        xcb_get_property_cookie_t state;
        xcb_query_tree_cookie_t tree;
    };
    xcb_connection_t* c = m_display.connection();
    std::vector<Cookies> cookies;
    cookies.reserve(windows.size());
    for (xcb_window_t w : windows) {
        cookies.push_back({xcb_get_window_attributes(c, w),
                           xcb_get_property(c, 0, w, m_netWmPid, XCB_ATOM_CARDINAL, 0, 1),
                           xcb_get_property(c, 0, w, m_wmState, m_wmState, 0, 1),
                           xcb_query_tree(c, w)});
    }
    std::vector<Probe> probes(windows.size());
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, cookies[i].attributes, nullptr));
        XcbReply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, cookies[i].pid, nullptr));
        XcbReply<xcb_get_property_reply_t> state(
            xcb_get_property_reply(c, cookies[i].state, nullptr));
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, cookies[i].tree, nullptr));
        if (!attributes || !tree)
            continue;
        Probe& p = probes[i];
        p.exists = true;
        p.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                     attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        p.processId = firstCardinal(pid.get(), XCB_ATOM_CARDINAL);
        p.wmState = firstCardinal(state.get(), m_wmState);
        p.children = frontMostFirst(tree.get());
    }
    return probes;
}

std::optional<std::pair<xcb_window_t, XcbWindowTree::Probe>> XcbWindowTree::clientBelow(
    const Probe& topLevel) const
{
    std::vector<xcb_window_t> level = topLevel.children;
    for (int depth = 0; depth < kMaxClientDepth && !level.empty(); ++depth) {
        std::vector<Probe> probes = probe(level);
        std::vector<xcb_window_t> next;
        for (std::size_t i = 0; i < probes.size(); ++i) {
            if (probes[i].isClient())
                return std::make_pair(level[i], std::move(probes[i]));
            next.insert(next.end(), probes[i].children.begin(), probes[i].children.end());
        }
        level = std::move(next);
    }
    return std::nullopt;
}

std::vector<ClientWindow> XcbWindowTree::clientWindows() const
{
    const std::vector<xcb_window_t> windows = rootChildren();
    const std::vector<Probe> topLevels = probe(windows);
    std::vector<ClientWindow> clients;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const Probe& topLevel = topLevels[i];
        if (!topLevel.exists)
            continue;
        std::optional<std::pair<xcb_window_t, Probe>> below;
        if (!topLevel.isClient())
            below = clientBelow(topLevel);
        const xcb_window_t id = below ? below->first : windows[i];
        const Probe& client = below ? below->second : topLevel;
        // A minimised window's frame is unmapped, yet the window manager still keeps it.
        if (!topLevel.viewable && client.wmState != kIconicState)
            continue;
        clients.push_back({id, client.processId});
    }
    return clients;
}
