#include "screenshot/app/ProgramStartup.h"

#include "common/chatter_lib/LogLine.h"
#include "common/utils/PortSwitch.h"
#include "common/utils/SignalHandler.h"
#include "comms/DumpDetail.h"
#include "platform/grab/RootGrabAhead.h"
#include "platform/grab/RootGrabHandOver.h"
#include "platform/process/HeapArenaLimit.h"
#include "platform/x11/ClipboardKeeper.h"
#include "platform/x11/DesktopSession.h"
#include "platform/x11/DisplayScale.h"
#include "platform/x11/SessionBus.h"
#include "platform/x11/SystemDesktop.h"
#include "platform/x11/X11WindowMessage.h"
#include "screenshot/app/QtMessageHandler.h"
#include "screenshot/app/ThreadStartWatch.h"
#include "screenshot/app/tq_screenshot.h"
#include "screenshot/widgets/WidgetResources.h"
#include "screenshot/widgets/WindowGeometry.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QScreen>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <ostream>
#include <utility>

namespace {

constexpr std::uint32_t kDefaultHubPort = 20497;
const char kProgramName[] = "tq_screenshot";
const char kDumpLogMessageName[] = "WM_SIGUSR2_TQ_DUMPLOG";
// Before any window shows, one line says why, and the program ends with 1.
const char kNoPaintThreadText[] =
    "The screenshot overlay cannot be shown: the threads it needs could not be started "
    "(too little memory, or too many processes)";
// The fewest bits per pixel of a display whose pixels are colours (15-bit and 16-bit
// colour and up).
constexpr int kMinimumDepth = 15;

// Start-up goes on whatever a pending event throws; the failure is only logged.
void processPendingEvents()
{
    try {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    } catch (const std::exception& e) {
        qDebug() << "int tq_screenshot(int, char**)"
                 << " Std::Exception" << e.what();
    } catch (...) {
        qDebug() << "int tq_screenshot(int, char**)"
                 << " Unknown exception";
    }
}

// Only reported: the ring dump answers the fixed message number, not this one. Called
// before the message handler is installed, so the report goes to Qt's default output.
void registerDumpLogMessage()
{
    const std::uint32_t id = X11WindowMessage::registerMessage(kDumpLogMessageName);
    if (id == 0)
        qDebug() << "Failed to register custom window message";
    else
        qDebug() << "Succeded to register custom window message: " << id;
}

// An image the program put on the clipboard stays pastable after it ends. With a
// clipboard manager, Qt hands the contents over (SAVE_TARGETS) when the application goes;
// without one, a detached owner takes the PNG. Both on the display the program runs on.
void keepCopiedImage(const std::string& displayName)
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard->mimeData();
    if (!clipboard->ownsClipboard() || !data || !data->hasImage())
        return;
    if (ClipboardKeeper::managerRunning(displayName))
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!clipboard->image().save(&buffer, "PNG"))
        return;
    const ClipboardKeeper keeper(ClipboardKeeper::defaultOwnerCommand(displayName),
                                 ClipboardKeeper::kOwnerStartTimeout, displayName);
    if (!keeper.handOver(png.toStdString()).held)
        qDebug() << "The copied image could not be kept on the clipboard after exit";
}

// Whether this start goes on: not when another run of the user's is on the display already
// (its overlay or editing window is up; a second overlay over it would split the keyboard
// and the mouse between the two). Without a lock to tell, the start goes on.
bool firstOnTheDisplay(const InstanceLock& instance)
{
    switch (instance.state()) {
    case InstanceLock::State::Held: return true;
    case InstanceLock::State::HeldElsewhere:
        logInformation() << "Another tq_screenshot of this user runs on the display"
                         << instance.display()
                         << "already (it holds " + instance.path() +
                                "); this start ends without an overlay of its own"
                         << std::endl;
        return false;
    case InstanceLock::State::Unavailable:
        logWarning() << "Cannot tell whether another tq_screenshot runs on the display"
                     << instance.display() + ":" << instance.problem() << std::endl;
        return true;
    }
    return true;
}

// A thread that Qt's pool took for started but that never ran keeps the pool (and with it
// the application object, and the process's static clean-up) waiting for ever: the
// process then ends here, with everything of its own said and written.
int endWithoutThePool(const PaintThreadPool::Started& paintThreads, int result, bool userTold)
{
    if (paintThreads.lost == 0)
        return result;
    // What main() would do after a failure the user was not told of.
    if (result != 0 && !userTold)
        utils::SignalHandler::dumpCircularBuffer();
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(result);
}

// Before Qt starts: on a Wayland session without an X server, Qt's xcb platform would fail
// with a message about a display. True when the line was printed.
bool toldXWaylandIsNeeded(SessionKind session)
{
    if (session != SessionKind::WaylandWithoutX)
        return false;
    std::fprintf(stderr, "%s\n", DesktopSession::noXServerLine().c_str());
    return true;
}

// One line on the console and in the log; the program then ends.
void reportDesktopNotCaptured(const QString& problem)
{
    const QString line = QStringLiteral("The desktop could not be captured: ") +
                         (problem.isEmpty() ? QStringLiteral("no image came") : problem);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    qDebug().noquote() << line;
}

}  // namespace

ProgramStartup::ProgramStartup(int argc, char** argv)
    : m_argc(argc), m_argv(argv),
      // The display the program runs on, read before Qt takes its "-display" option out
      // of the arguments.
      m_displayName(XcbDisplay::nameFromArguments(argc, argv)),
      // One user on one display gets one overlay. The lock is let go of once the event
      // loop has ended, so that a start right after the overlay or the editing window went
      // is not refused during the teardown.
      m_instance(kProgramName, m_displayName)
{
    // A second start ends here, before it grabs the desktop or shows anything.
    if (!takeTheDisplay())
        return;
    // Qt's accessibility bridge asks for the session bus while the first widgets are
    // built; without one, the D-Bus library would launch one first. Set before any thread
    // runs.
    SessionBus::disableAutolaunchWhenAbsent();
    // The overlay and the capture are in the desktop's own pixels at any display scale.
    DisplayScale::useDevicePixels();
    // Before any other thread of the program takes the room for them.
    if (!startPaintThreads())
        return;
    // The overlay's first paint waits for the desktop's image, not for Qt and then the
    // image: the grab runs while Qt starts.
    if (!startTheDesktopGrab())
        return;
    // The first widgets need the font configuration; it is read while Qt starts too.
    readFontsAhead();
    if (!startApplication())
        return;
    // Qt's connection holds an XWayland started on demand from here on.
    m_sessionDisplay.reset();
    // The widgets' images, message number and message handler, before the first widget.
    prepareTheWidgets();
    // Its check-in timer fires once the event loop runs.
    startHubMessaging();
    // Ctrl+C and a closed console end the event loop like the hub's shutdown does.
    m_consoleControl.emplace(consoleCtrlHandler);
    // The overlay is on screen before anything else can keep the user waiting.
    if (!showTheOverlay())
        return;
    // The overlay is up while the registration is waited for: the user's keys and clicks
    // are handled meanwhile.
    if (!registerWithTheHub())
        return;
    processPendingEvents();
    // The platform and image plugins are loaded by now: the crash reporter reads the
    // modules' debug information from here on, on a thread of its own, so that a report
    // only looks names up.
    utils::SignalHandler::prepareSymbols();
}

int ProgramStartup::run()
{
    if (m_earlyEnd)
        return end(*m_earlyEnd);
    // A shutdown notice handled during start-up found no event loop to end; one that comes
    // after this check ends the loop itself.
    const int result = m_hubMessaging->shutdownRequested() ? 0 : m_application->exec();
    m_instance.release();
    keepCopiedImage(m_displayName);
    m_hubMessaging->exit(0);
    m_hubMessaging->wait();
    return end(result);
}

// Without a lock to tell, the start goes on; another run of the user's already on the
// display ends this one with 0 (the user's capture goes on there; nothing failed).
bool ProgramStartup::takeTheDisplay()
{
    return firstOnTheDisplay(m_instance) || stop(0);
}

// Qt's large paints wait for the threads of its pool. Under an address-space limit the
// threads' heap arenas would take the room the desktop's images need.
bool ProgramStartup::startPaintThreads()
{
    platform::fitHeapToAddressLimit();
    m_paintThreads = PaintThreadPool::startAll();
    if (m_paintThreads.running > 0)
        return true;
    std::cerr << kNoPaintThreadText << std::endl;
    return stop(1);
}

// The kind of session decides how the desktop's image is got: by the launcher's grab
// helper, which began before this program was loaded, or else on a thread; on XWayland
// the portal's request goes out once the application exists. After the environment's
// last change: reading the helper's socket removes its variable. The session check's
// connection is kept until Qt has its own. Ends, after one line, on a Wayland session
// without an X server.
bool ProgramStartup::startTheDesktopGrab()
{
    m_sessionDisplay = std::make_unique<XcbDisplay>(m_displayName);
    const SessionKind session = DesktopSession::detect(*m_sessionDisplay);
    if (toldXWaylandIsNeeded(session))
        return stop(1, true);
    DesktopSession::keepQtOnX11(session);
    RootGrabAhead::Options grabOptions;
    grabOptions.displayName = m_displayName;
    grabOptions.helperSocket = FileDescriptor(takeRootGrabSocket(&grabOptions.helperProblem));
    // Without room for a thread of its own the grab is taken at once.
    grabOptions.ownThread = m_paintThreads.earlyThreads;
    m_grabber = startDesktopGrab(session, std::move(grabOptions));
    return true;
}

void ProgramStartup::readFontsAhead()
{
    if (m_paintThreads.earlyThreads)
        m_fontsAhead.emplace();
}

// Qt sees the whole command line, "-p" included. Ends with one line that says why when a
// thread Qt starts could not be started (without its X event reader nothing would answer
// the user), or when the display's pixels are indices into a colour map, which neither the
// grab nor the overlay's grey reads.
bool ProgramStartup::startApplication()
{
    const ThreadStartWatch watch;
    m_application = std::make_unique<ReelApplication>(m_argc, m_argv);
    if (watch.failures() > 0) {
        std::cerr << kNoPaintThreadText << std::endl;
        return stop(1);
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int depth = screen ? screen->depth() : 0;
    if (depth < kMinimumDepth) {
        std::cerr << "The display's colour depth of " << depth
                  << " bits is not supported: the screenshot overlay needs at least "
                  << kMinimumDepth << "." << std::endl;
        return stop(1);
    }
    return true;
}

void ProgramStartup::prepareTheWidgets()
{
    WindowGeometry::setDesktop(makeSystemDesktop(std::move(m_grabber), m_displayName));
    // The button images and icons live in the widgets library's resource bundle.
    initWidgetResources();
    // Known by name before any thread can emit a queued signal carrying it.
    qRegisterMetaType<Basin::DumpDetail>("Basin::DumpDetail");
    registerDumpLogMessage();
    qInstallMessageHandler(qtMessageHandler);
}

// The hub's port from "-p", which Qt left in the arguments.
void ProgramStartup::startHubMessaging()
{
    std::uint32_t hubPort = kDefaultHubPort;
    parsePortSwitch(&m_argc, m_argv, &hubPort);
    m_hubMessaging = std::make_unique<msg_thd>(static_cast<unsigned short>(hubPort), nullptr);
}

// Without an image of the desktop there is no overlay to show (never a black one): one
// line says why.
bool ProgramStartup::showTheOverlay()
{
    m_manager = std::make_unique<Manager>(nullptr);
    processPendingEvents();
    QObject::connect(m_hubMessaging.get(), SIGNAL(signal_systemStateLog(Basin::DumpDetail)),
                     m_manager.get(), SIGNAL(signal_systemStateLog(Basin::DumpDetail)));
    QObject::connect(m_manager.get(), SIGNAL(signal_uploadImageComplete(QString)),
                     m_hubMessaging.get(), SLOT(handle_uploadImageComplete(QString)));
    // exit(), not quit(): Qt 6's quit() first closes every window and gives up when one
    // stays visible (the overlay's widgets show one another again), so the hub's shutdown
    // could be refused; exit() ends the event loop with 0 whatever is shown.
    QObject::connect(m_hubMessaging.get(), SIGNAL(signal_requestShutDownAll()), m_application.get(),
                     SLOT(exit()));
    if (!m_manager->captureScreen()) {
        reportDesktopNotCaptured(WindowGeometry::grabProblem());
        return stop(1, true);
    }
    m_manager->activate();
    return true;
}

// A few seconds at most; without a hub the program goes on and the registration client
// keeps trying.
bool ProgramStartup::registerWithTheHub()
{
    if (!m_hubMessaging->initComms(processPendingEvents)) {
        m_hubMessaging->exit(0);
        m_hubMessaging->wait();
        return stop(1);
    }
    m_hubMessaging->start(QThread::InheritPriority);
    return true;
}

// The start ends at the step that called this (which returns its result).
bool ProgramStartup::stop(int exitCode, bool userTold)
{
    m_earlyEnd = exitCode;
    m_userTold = userTold;
    return false;
}

int ProgramStartup::end(int result)
{
    return endWithoutThePool(m_paintThreads, result, m_userTold);
}
