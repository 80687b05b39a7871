/*
 * Makes a round trip to the X server through the connection that Qt itself uses. A property change
 * on a hidden marker window is sent after the application's earlier requests, and a native event
 * filter waits for its notification. The server handles one connection's requests in order and
 * delivers its events in order, so when the notification arrives, what came before it has been
 * carried out and read.
 */
#include "support/ServerSync.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QTest>

#include <xcb/xcb.h>

namespace tqtest {

namespace {

constexpr int kSyncTimeoutMs = 10000;

// Sees the property change on the marker window come back through Qt's own connection.
class MarkerFilter : public QAbstractNativeEventFilter {
public:
    explicit MarkerFilter(xcb_window_t window) : m_window(window) {}
    bool seen() const { return m_seen; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit of response_type only marks events sent by another client, so it is masked
        // off before the comparison.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
            reinterpret_cast<const xcb_property_notify_event_t*>(event)->window == m_window)
            m_seen = true;
        // False lets Qt go on handling the event; the filter only watches.
        return false;
    }

private:
    xcb_window_t m_window;
    bool m_seen = false;
};

// An input-only window of the application's connection that reports its property changes.
class MarkerWindow {
public:
    explicit MarkerWindow(xcb_connection_t* connection)
        : m_connection(connection), m_window(xcb_generate_id(connection))
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        // The server reports property changes only to clients that selected them on the window;
        // without this mask the marker would never come back.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, m_window, root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &mask);
    }
    ~MarkerWindow()
    {
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    MarkerWindow(const MarkerWindow&) = delete;
    MarkerWindow& operator=(const MarkerWindow&) = delete;

    xcb_window_t id() const { return m_window; }
    void touch()
    {
        const char value = 'x';
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME,
                            XCB_ATOM_STRING, 8, 1, &value);
        // xcb buffers requests, so without the flush the change could stay in this process while
        // the wait runs out.
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_window;
};

}  // namespace

bool syncWithServer()
{
    if (qGuiApp == nullptr)
        return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr)
        return false;
    MarkerWindow marker(x11->connection());
    MarkerFilter filter(marker.id());
    // The filter has to be in place before the marker is touched, or the notification could pass
    // unseen.
    qApp->installNativeEventFilter(&filter);
    marker.touch();
    const bool seen = QTest::qWaitFor([&] { return filter.seen(); }, kSyncTimeoutMs);
    // The filter lives on this stack frame, so it is taken out whether or not the marker was seen.
    qApp->removeNativeEventFilter(&filter);
    // The input events read before the marker reach the widgets in this pass.
    QCoreApplication::processEvents();
    return seen;
}

}  // namespace tqtest
