#include "platform/RootGrabAhead.h"

#include "platform/XcbDisplay.h"
#include "platform/XcbRootGrab.h"

#include <utility>

RootGrabAhead::RootGrabAhead(const std::string& displayName)
    : m_thread([this, displayName] { run(displayName); })
{
}

RootGrabAhead::~RootGrabAhead()
{
    if (m_thread.joinable())
        m_thread.join();
}

void RootGrabAhead::run(const std::string& displayName)
{
    // The connection goes as soon as the image is there.
    const XcbDisplay display(displayName);
    XcbRootGrab grab(display);
    m_area = grab.rootArea();
    if (!m_area.isEmpty())
        m_image = grab.grab(m_area);
}

QImage RootGrabAhead::take(const QRect& area)
{
    if (m_thread.joinable())
        m_thread.join();
    if (area != m_area)
        return QImage();
    return std::exchange(m_image, QImage());
}
