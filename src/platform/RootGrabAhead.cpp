#include "platform/RootGrabAhead.h"

#include "platform/RootGrabHandOver.h"
#include "platform/RootGrabImage.h"
#include "platform/XcbDisplay.h"
#include "platform/XcbRootGrab.h"

#include <QDebug>

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The received pixels are made opaque on this many threads: the pass takes a page fault
// for each of the file's pages (8100 at 4K), which run side by side.
constexpr int kOpaqueThreads = 4;

void makeOpaqueOnThreads(RootPixels& pixels, int threads)
{
    const int height = pixels.area().height;
    const int slice = (height + threads - 1) / threads;
    std::vector<std::thread> others;
    for (int top = slice; top < height; top += slice) {
        const int rows = std::min(slice, height - top);
        try {
            others.emplace_back([&pixels, top, rows] { pixels.makeOpaque(top, rows); });
        } catch (const std::system_error&) {
            // No thread to be had: this one does the slice.
            pixels.makeOpaque(top, rows);
        }
    }
    pixels.makeOpaque(0, std::min(slice, height));
    for (std::thread& other : others)
        other.join();
}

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

RootGrabAhead::RootGrabAhead(Options options)
    : m_options(std::move(options)), m_thread([this] { run(); })
{
}

RootGrabAhead::~RootGrabAhead()
{
    if (m_thread.joinable())
        m_thread.join();
}

void RootGrabAhead::run()
{
    if (receiveFromHelper())
        return;
    // The connection goes as soon as the pixels are there.
    const XcbDisplay display(m_options.displayName);
    XcbRootGrab grab(display);
    const PixelArea area = grab.rootArea();
    if (!area.isEmpty())
        m_pixels = grab.grab(area);
    const std::string made = m_pixels.isNull() ? "none made by the program" : "made by the program";
    m_source = m_options.helperProblem.empty() ? made : made + " (" + m_options.helperProblem + ")";
}

bool RootGrabAhead::receiveFromHelper()
{
    if (!m_options.helperSocket.isValid())
        return false;
    ReceivedRootGrab received = receiveRootGrab(m_options.helperSocket.get(), m_options.helperWait);
    m_options.helperSocket.reset();
    if (received.pixels.isNull()) {
        m_options.helperProblem = "the grab helper's grab was not taken: " + received.problem;
        return false;
    }
    // Also makes the pages present in this process, so that the first paint does not fault
    // them in on the painting threads.
    makeOpaqueOnThreads(received.pixels, kOpaqueThreads);
    m_pixels = std::move(received.pixels);
    m_source = "from the grab helper";
    return true;
}

QImage RootGrabAhead::take(const QRect& area)
{
    if (m_thread.joinable())
        m_thread.join();
    if (m_source.empty())
        return QImage();
    std::string line = "Desktop grab: " + std::exchange(m_source, std::string());
    const PixelArea wanted = toPixelArea(area);
    const bool fits = !m_pixels.isNull() && m_pixels.area() == wanted;
    if (!m_pixels.isNull() && !fits)
        line +=
            "; it covers " + areaText(m_pixels.area()) + ", not the desktop " + areaText(wanted);
    qDebug().noquote() << QString::fromStdString(line);
    if (!fits) {
        m_pixels = RootPixels();
        return QImage();
    }
    return toImage(std::move(m_pixels));
}
