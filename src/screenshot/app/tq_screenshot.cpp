#include "common/utils/SignalHandler.h"

#include "screenshot/app/tq_screenshot.h"

#include "common/chatter_lib/LogLine.h"
#include "common/utils/PortSwitch.h"
#include "comms/DumpDetail.h"
#include "platform/grab/RootGrabAhead.h"
#include "platform/grab/RootGrabHandOver.h"
#include "platform/process/HeapArenaLimit.h"
#include "platform/process/InstanceLock.h"
#include "platform/x11/ClipboardKeeper.h"
#include "platform/x11/DesktopSession.h"
#include "platform/x11/DisplayScale.h"
#include "platform/x11/FontConfigAhead.h"
#include "platform/x11/SessionBus.h"
#include "platform/x11/SystemDesktop.h"
#include "platform/x11/X11WindowMessage.h"
#include "platform/x11/XcbDisplay.h"
#include "screenshot/app/PaintThreadPool.h"
#include "screenshot/app/QtMessageHandler.h"
#include "screenshot/app/ReelApplication.h"
#include "screenshot/app/ThreadStartWatch.h"
#include "screenshot/app/msg_thd.h"
#include "screenshot/overlay/Manager.h"
#include "screenshot/widgets/EventLoop.h"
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
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace {

constexpr std::uint32_t kDefaultHubPort = 20497;
const char kProgramName[] = "tq_screenshot";
const char kDumpLogMessageName[] = "WM_SIGUSR2_TQ_DUMPLOG";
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
    if (!ClipboardKeeper(ClipboardKeeper::defaultOwnerCommand(displayName))
             .startOwner(png.toStdString()))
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
int endWithoutThePool(const PaintThreadPool::Started& paintThreads, int result)
{
    if (paintThreads.lost == 0)
        return result;
    if (result != 0)
        utils::SignalHandler::dumpCircularBuffer();
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(result);
}

// Qt's large paints wait for the threads of its pool: they are started before any other
// thread of the program takes the room for them. Under an address-space limit the
// threads' heap arenas would take the room the desktop's images need.
PaintThreadPool::Started startPaintThreads()
{
    platform::fitHeapToAddressLimit();
    return PaintThreadPool::startAll();
}

// Qt sees the whole command line, "-p" included. None, with one line that says why,
// when a thread Qt starts with it could not be started (without its X event reader
// nothing would answer the user), or when the display's pixels are indices into a colour
// map, which neither the grab nor the overlay's grey reads.
std::unique_ptr<ReelApplication> startApplication(int& argc, char** argv)
{
    const ThreadStartWatch watch;
    auto application = std::make_unique<ReelApplication>(argc, argv);
    if (watch.failures() > 0) {
        std::cerr << kNoPaintThreadText << std::endl;
        return nullptr;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int depth = screen ? screen->depth() : 0;
    if (depth < kMinimumDepth) {
        std::cerr << "The display's colour depth of " << depth
                  << " bits is not supported: the screenshot overlay needs at least "
                  << kMinimumDepth << "." << std::endl;
        return nullptr;
    }
    return application;
}

// Before any window shows: one line says why, and the program ends with 1.
int refuseStart(const PaintThreadPool::Started& paintThreads)
{
    std::cerr << kNoPaintThreadText << std::endl;
    return endWithoutThePool(paintThreads, 1);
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

// The kind of session decides how the desktop's image is got, and its grab starts here
// (by the launcher's grab helper, which began before this program was loaded, or else on a
// thread; on XWayland the portal's request goes out once the application exists): the
// overlay's first paint waits for the image, not for Qt and then the image. After the
// environment's last change: reading the helper's socket removes its variable. False,
// after one line, on a Wayland session without an X server. display: the session check's
// connection, which the caller keeps until Qt has its own.
// ownThread: whether the grab ahead may have a thread of its own (else it grabs at once).
bool startDesktopGrabForSession(const std::string& displayName, bool ownThread,
                                std::unique_ptr<XcbDisplay>& display,
                                std::unique_ptr<DesktopGrabber>& grabber)
{
    display = std::make_unique<XcbDisplay>(displayName);
    const SessionKind session = DesktopSession::detect(*display);
    if (toldXWaylandIsNeeded(session))
        return false;
    DesktopSession::keepQtOnX11(session);
    RootGrabAhead::Options grabOptions;
    grabOptions.displayName = displayName;
    grabOptions.helperSocket = FileDescriptor(takeRootGrabSocket(&grabOptions.helperProblem));
    grabOptions.ownThread = ownThread;
    grabber = startDesktopGrab(session, std::move(grabOptions));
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

bool consoleCtrlHandler(ConsoleEvent event)
{
    if (event != ConsoleEvent::CtrlC && event != ConsoleEvent::Close)
        return false;
    runInEventLoop([] { QCoreApplication::exit(0); });
    return true;
}

int tq_screenshot(int argc, char** argv, bool* userTold)
{
    *userTold = false;
    // The display the program runs on, read before Qt takes its "-display" option out of
    // the arguments.
    const std::string displayName = XcbDisplay::nameFromArguments(argc, argv);
    // One user on one display gets one overlay: a second start ends here, before it grabs
    // the desktop or shows anything, with 0 (the user's capture goes on in the first run;
    // nothing failed). The lock is let go of once the event loop has ended, so that a start
    // right after the overlay or the editing window went is not refused during the
    // teardown.
    InstanceLock instance(kProgramName, displayName);
    if (!firstOnTheDisplay(instance))
        return 0;
    // Qt's accessibility bridge asks for the session bus while the first widgets are
    // built; without one, the D-Bus library would launch one first. Set before any
    // thread runs.
    SessionBus::disableAutolaunchWhenAbsent();
    // The overlay and the capture are in the desktop's own pixels at any display scale.
    DisplayScale::useDevicePixels();
    const PaintThreadPool::Started paintThreads = startPaintThreads();
    if (paintThreads.running == 0)
        return refuseStart(paintThreads);
    std::unique_ptr<XcbDisplay> sessionDisplay;
    std::unique_ptr<DesktopGrabber> grabber;
    if (!startDesktopGrabForSession(displayName, paintThreads.earlyThreads, sessionDisplay,
                                    grabber)) {
        *userTold = true;
        return endWithoutThePool(paintThreads, 1);
    }
    // The font configuration files are read ahead too: the first widgets need them.
    std::optional<FontConfigAhead> fontsAhead;
    if (paintThreads.earlyThreads)
        fontsAhead.emplace();
    const std::unique_ptr<ReelApplication> application = startApplication(argc, argv);
    if (!application)
        return endWithoutThePool(paintThreads, 1);
    // Qt's connection holds an XWayland started on demand from here on.
    sessionDisplay.reset();
    WindowGeometry::setDesktop(makeSystemDesktop(std::move(grabber), displayName));
    // The button images and icons live in the widgets library's resource bundle.
    initWidgetResources();
    // Known by name before any thread can emit a queued signal carrying it.
    qRegisterMetaType<Basin::DumpDetail>("Basin::DumpDetail");
    registerDumpLogMessage();
    qInstallMessageHandler(qtMessageHandler);

    std::uint32_t hubPort = kDefaultHubPort;
    parsePortSwitch(&argc, argv, &hubPort);
    // Its check-in timer fires once the event loop runs.
    msg_thd hubMessaging(static_cast<unsigned short>(hubPort), nullptr);

    ConsoleControl consoleControl(consoleCtrlHandler);
    Manager manager(nullptr);
    processPendingEvents();

    QObject::connect(&hubMessaging, SIGNAL(signal_systemStateLog(Basin::DumpDetail)), &manager,
                     SIGNAL(signal_systemStateLog(Basin::DumpDetail)));
    QObject::connect(&manager, SIGNAL(signal_uploadImageComplete(QString)), &hubMessaging,
                     SLOT(handle_uploadImageComplete(QString)));
    // exit(), not quit(): Qt 6's quit() first closes every window and gives up when one
    // stays visible (the overlay's widgets show one another again), so the hub's
    // shutdown could be refused; exit() ends the event loop with 0 whatever is shown.
    QObject::connect(&hubMessaging, SIGNAL(signal_requestShutDownAll()), application.get(),
                     SLOT(exit()));

    // The overlay is on screen before anything else can keep the user waiting. Without an
    // image of the desktop there is no overlay to show (never a black one).
    if (!manager.captureScreen()) {
        reportDesktopNotCaptured(WindowGeometry::grabProblem());
        *userTold = true;
        return endWithoutThePool(paintThreads, 1);
    }
    manager.activate();

    // Waits a few seconds at most for the registration; without a hub the program goes on
    // and the registration client keeps trying. The overlay is up meanwhile: the user's
    // keys and clicks are handled while it waits.
    if (!hubMessaging.initComms(processPendingEvents)) {
        hubMessaging.exit(0);
        hubMessaging.wait();
        return endWithoutThePool(paintThreads, 1);
    }
    hubMessaging.start(QThread::InheritPriority);

    processPendingEvents();
    // The platform and image plugins are loaded by now: the crash reporter reads the
    // modules' debug information from here on, on a thread of its own, so that a report
    // only looks names up.
    utils::SignalHandler::prepareSymbols();
    // A shutdown notice handled during start-up found no event loop to end; one that
    // comes after this check ends the loop itself.
    const int result = hubMessaging.shutdownRequested() ? 0 : application->exec();
    instance.release();
    keepCopiedImage(displayName);
    hubMessaging.exit(0);
    hubMessaging.wait();
    return endWithoutThePool(paintThreads, result);
}
