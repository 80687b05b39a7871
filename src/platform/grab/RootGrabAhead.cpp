#include "platform/grab/RootGrabAhead.h"

#include "platform/grab/RootGrabHandOver.h"
#include "platform/grab/RootPixelsToQt.h"
#include "platform/grab/XcbRootGrab.h"
#include "platform/x11/XcbDisplay.h"

#include <QDebug>

#include <system_error>
#include <utility>

namespace {

std::string areaText(const PixelArea& area)
{
    return std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
           std::to_string(area.x) + "+" + std::to_string(area.y);
}

RootGrabAhead::Options displayOptions(const std::string& displayName)
{
    RootGrabAhead::Options options;
    options.displayName = displayName;
    return options;
}

}  // namespace

RootGrabAhead::RootGrabAhead(const std::string& displayName)
    : RootGrabAhead(displayOptions(displayName))
{
}

RootGrabAhead::RootGrabAhead(Options options) : m_options(std::move(options))
{
    if (!m_options.ownThread) {
        run();
        return;
    }
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread to spare after all: the grab is made here, before start-up goes on.
        run();
    }
}

RootGrabAhead::~RootGrabAhead()
{
    if (m_thread.joinable())
        m_thread.join();
}

void RootGrabAhead::run()
{
    Grab result;
    RootPixels pixels;
    if (receiveFromHelper(pixels)) {
        result.source = "from the grab helper";
    } else {
        // The connection goes as soon as the pixels are there.
        const XcbDisplay display(m_options.displayName);
        XcbRootGrab grab(display);
        const PixelArea area = grab.rootArea();
        if (!area.isEmpty())
            pixels = grab.grab(area);
        const std::string made =
            pixels.isNull() ? "none made by the program" : "made by the program";
        result.source =
            m_options.helperProblem.empty() ? made : made + " (" + m_options.helperProblem + ")";
    }
    result.area = pixels.area();
    // Kept in 24 bits while the overlay is up (three quarters of the memory); the
    // conversion drops the byte X leaves undefined. Without memory for the 24-bit image the
    // 32-bit one is handed over, made opaque (this program's helper sends opaque pixels, a
    // stray sender need not).
    if (!pixels.isNull()) {
        const QImage grabbed(pixels.data(), pixels.area().width, pixels.area().height,
                             qsizetype(pixels.bytesPerLine()), QImage::Format_RGB32);
        result.image = grabbed.convertToFormat(QImage::Format_RGB888);
    }
    if (result.image.isNull() && !pixels.isNull()) {
        pixels.makeOpaque();
        result.image = toImage(std::move(pixels));
    }
    // The 32-bit grab, when converted, goes after the hand-over: its unmapping takes a while.
    m_done.set_value(std::move(result));
}

bool RootGrabAhead::receiveFromHelper(RootPixels& pixels)
{
    if (!m_options.helperSocket.isValid())
        return false;
    ReceivedRootGrab received = receiveRootGrab(m_options.helperSocket.get(), m_options.helperWait);
    m_options.helperSocket.reset();
    if (received.pixels.isNull()) {
        m_options.helperProblem = "the grab helper's grab was not taken: " + received.problem;
        return false;
    }
    pixels = std::move(received.pixels);
    return true;
}

QImage RootGrabAhead::take(const QRect& area)
{
    if (m_taken)
        return QImage();
    m_taken = true;
    Grab grab = m_result.get();
    std::string line = "Desktop grab: " + grab.source;
    const PixelArea wanted = toPixelArea(area);
    const bool fits = !grab.image.isNull() && grab.area == wanted;
    if (!grab.image.isNull() && !fits)
        line += "; it covers " + areaText(grab.area) + ", not the desktop " + areaText(wanted);
    qDebug().noquote() << QString::fromStdString(line);
    if (!fits)
        return QImage();
    return std::move(grab.image);
}
