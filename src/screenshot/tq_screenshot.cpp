// The crash reporter's headers come before Qt's: its ring type has a member named like
// one of Qt's keyword macros.
#include "common/utils/SignalHandler.h"

#include "screenshot/tq_screenshot.h"

#include "common/utils/PortSwitch.h"
#include "comms/DumpDetail.h"
#include "platform/ClipboardKeeper.h"
#include "platform/DesktopSession.h"
#include "platform/DisplayScale.h"
#include "platform/FontConfigAhead.h"
#include "platform/RootGrabAhead.h"
#include "platform/RootGrabHandOver.h"
#include "platform/SessionBus.h"
#include "platform/SystemDesktop.h"
#include "platform/X11WindowMessage.h"
#include "platform/XcbDisplay.h"
#include "screenshot/EventLoop.h"
#include "screenshot/Manager.h"
#include "screenshot/QtMessageHandler.h"
#include "screenshot/ReelApplication.h"
#include "screenshot/msg_thd.h"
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

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace {

constexpr std::uint32_t kDefaultHubPort = 20497;
const char kDumpLogMessageName[] = "WM_SIGUSR2_TQ_DUMPLOG";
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
// without one, a detached owner takes the PNG.
void keepCopiedImage()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard->mimeData();
    if (!clipboard->ownsClipboard() || !data || !data->hasImage())
        return;
    if (ClipboardKeeper::managerRunning())
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!clipboard->image().save(&buffer, "PNG"))
        return;
    if (!ClipboardKeeper().startOwner(png.toStdString()))
        qDebug() << "The copied image could not be kept on the clipboard after exit";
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
bool startDesktopGrabForSession(int argc, char** argv, std::unique_ptr<XcbDisplay>& display,
                                std::unique_ptr<DesktopGrabber>& grabber)
{
    const std::string displayName = XcbDisplay::nameFromArguments(argc, argv);
    display = std::make_unique<XcbDisplay>(displayName);
    const SessionKind session = DesktopSession::detect(*display);
    if (toldXWaylandIsNeeded(session))
        return false;
    DesktopSession::keepQtOnX11(session);
    RootGrabAhead::Options grabOptions;
    grabOptions.displayName = displayName;
    grabOptions.helperSocket = FileDescriptor(takeRootGrabSocket(&grabOptions.helperProblem));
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
    // Qt's accessibility bridge asks for the session bus while the first widgets are
    // built; without one, the D-Bus library would launch one first. Set before any
    // thread runs.
    SessionBus::disableAutolaunchWhenAbsent();
    // The overlay and the capture are in the desktop's own pixels at any display scale.
    DisplayScale::useDevicePixels();
    std::unique_ptr<XcbDisplay> sessionDisplay;
    std::unique_ptr<DesktopGrabber> grabber;
    if (!startDesktopGrabForSession(argc, argv, sessionDisplay, grabber)) {
        *userTold = true;
        return 1;
    }
    // The font configuration files are read ahead too: the first widgets need them.
    const FontConfigAhead fontsAhead;
    // Qt sees the whole command line, "-p" included.
    ReelApplication application(argc, argv);
    // Qt's connection holds an XWayland started on demand from here on.
    sessionDisplay.reset();
    WindowGeometry::setDesktop(makeSystemDesktop(std::move(grabber)));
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
    QObject::connect(&hubMessaging, SIGNAL(signal_requestShutDownAll()), &application,
                     SLOT(exit()));

    // The overlay is on screen before anything else can keep the user waiting. Without an
    // image of the desktop there is no overlay to show (never a black one).
    if (!manager.captureScreen()) {
        reportDesktopNotCaptured(WindowGeometry::grabProblem());
        *userTold = true;
        return 1;
    }
    manager.activate();

    // Waits a few seconds at most for the registration; without a hub the program goes on
    // and the registration client keeps trying. The overlay is up meanwhile: the user's
    // keys and clicks are handled while it waits.
    if (!hubMessaging.initComms(processPendingEvents)) {
        hubMessaging.exit(0);
        hubMessaging.wait();
        return 1;
    }
    hubMessaging.start(QThread::InheritPriority);

    processPendingEvents();
    // The platform and image plugins are loaded by now: the crash reporter reads the
    // modules' debug information from here on, on a thread of its own, so that a report
    // only looks names up.
    utils::SignalHandler::prepareSymbols();
    // A shutdown notice handled during start-up found no event loop to end; one that
    // comes after this check ends the loop itself.
    const int result = hubMessaging.shutdownRequested() ? 0 : application.exec();
    keepCopiedImage();
    hubMessaging.exit(0);
    hubMessaging.wait();
    return result;
}
