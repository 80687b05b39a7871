/*
 * Gets one screenshot from the desktop portal over D-Bus and boils every outcome down to a single
 * Result. start() subscribes to the request's Response signal and then sends the call; the call's
 * reply and the signal come in as separate events, to handleCallFinished() and handleResponse().
 * Whatever settles the request goes through finish(), and m_done makes the handlers ignore what
 * arrives afterwards. m_requestPath names the object listened to and is also what closeRequest()
 * needs, so closing has to come before stopListening() clears it. wait() runs a nested event loop
 * until finish() or the deadline.
 */
#include "platform/grab/PortalScreenshot.h"

#include "platform/x11/SessionBus.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>

namespace {

const char kService[] = "org.freedesktop.portal.Desktop";
const char kObjectPath[] = "/org/freedesktop/portal/desktop";
const char kScreenshotInterface[] = "org.freedesktop.portal.Screenshot";
const char kRequestInterface[] = "org.freedesktop.portal.Request";
const char kRequestPathStart[] = "/org/freedesktop/portal/desktop/request/";
// The Response codes the portal documents.
constexpr uint kResponseSuccess = 0;
constexpr uint kResponseRefused = 1;
constexpr uint kResponseCancelled = 2;

// The request object's path the portal derives from the caller's unique name (":1.42"
// gives "1_42") and the token it was given, so that the Response can be listened for
// before the request is even sent.
QString expectedRequestPath(const QString& uniqueName, const QString& token)
{
    // An object path element may hold only letters, digits and underscores, hence the dropped
    // colon and the replaced dots. ":1.42" with the token "tq_screenshot_7" gives
    // "/org/freedesktop/portal/desktop/request/1_42/tq_screenshot_7".
    QString sender = uniqueName.mid(uniqueName.startsWith(QLatin1Char(':')) ? 1 : 0);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QLatin1String(kRequestPathStart) + sender + QLatin1Char('/') + token;
}

// Words a failed Screenshot call for the user. The timeout only goes into the text: 1500 ms reads
// "1.5 s".
QString callProblem(const QDBusError& error, std::chrono::milliseconds timeout)
{
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
        return QStringLiteral("no desktop portal (%1) runs on the session bus")
            .arg(QLatin1String(kService));
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
        return QStringLiteral("the desktop portal offers no screenshots (%1)")
            .arg(QLatin1String(kScreenshotInterface));
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return QStringLiteral("the desktop portal did not answer within %1 s")
            .arg(double(timeout.count()) / 1000.0);
    default:
        return QStringLiteral("the desktop portal refused the request: %1").arg(error.message());
    }
}

QString responseProblem(uint response)
{
    if (response == kResponseRefused)
        return QStringLiteral("the permission to take a screenshot was not given");
    if (response == kResponseCancelled)
        return QStringLiteral("the screenshot was cancelled");
    return QStringLiteral("the desktop portal ended the request (response %1)").arg(response);
}

}  // namespace

// A connection of the request's own to the session bus's address as it is now; it goes
// with the request.
PortalScreenshot::PortalScreenshot(Options options, QObject* parent)
    : QObject(parent), m_options(options),
      m_connectionName(QStringLiteral("tq_screenshot portal request %1")
                           .arg(QRandomGenerator::global()->generate())),
      m_bus(QDBusConnection::connectToBus(QString::fromStdString(SessionBus::address()),
                                          m_connectionName))
{
}

PortalScreenshot::~PortalScreenshot()
{
    // Only a request still open is closed; after finish() the path is gone and there is nothing
    // left to close.
    if (m_started && !m_done)
        closeRequest();
    stopListening();
    // Qt keeps a named connection open while a QDBusConnection object still refers to it, so the
    // member lets go of it before the name is disconnected.
    m_bus = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(m_connectionName);
}

void PortalScreenshot::start()
{
    if (m_started)
        return;
    // Never reset: one object makes one request, and a later wait() returns the stored result.
    m_started = true;
    // Time runs from here, not from wait(): with 10 s allowed and wait() called 3 s later, 7 s are
    // left.
    m_deadline = QDeadlineTimer(m_options.timeout);
    if (!m_bus.isConnected()) {
        // Finishes before start() returns, which is why wait() looks at m_done before it builds a
        // loop.
        finish({}, QStringLiteral("there is no D-Bus session bus to reach the desktop portal"));
        return;
    }
    const QString token =
        QStringLiteral("tq_screenshot_%1").arg(QRandomGenerator::global()->generate());
    listenForResponse(expectedRequestPath(m_bus.baseService(), token));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(kService), QLatin1String(kObjectPath), QLatin1String(kScreenshotInterface),
        QStringLiteral("Screenshot"));
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("interactive"), false}};
    call << QString() << options;
    // This limit covers the reply to the method call alone; the Response that follows it is
    // bounded by wait().
    const QDBusPendingCall pending = m_bus.asyncCall(call, int(m_options.timeout.count()));
    // Parented to this object: it goes with it at the latest.
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            &PortalScreenshot::handleCallFinished);
}

PortalScreenshot::Result PortalScreenshot::wait()
{
    start();
    if (!m_done) {
        QEventLoop loop;
        connect(this, &PortalScreenshot::finished, &loop, &QEventLoop::quit);
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(std::chrono::milliseconds(m_deadline.remainingTime()));
        // User input is held back while this loop runs, not dropped, so no click or key is handled
        // in the middle of wait(); D-Bus messages and the timer still get through.
        if (!m_done)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!m_done) {
        // Must precede finish(), which clears the path to close. The call blocks, so with the
        // default options wait() can last about 10.5 s.
        closeRequest();
        finish({}, QStringLiteral("the desktop portal did not answer within %1 s")
                       .arg(double(m_options.timeout.count()) / 1000.0));
    }
    return m_result;
}

void PortalScreenshot::handleCallFinished(QDBusPendingCallWatcher* watcher)
{
    // The watcher is still emitting its signal here, so it cannot be deleted directly.
    watcher->deleteLater();
    // The Response may have overtaken the reply, or wait() may have given up already.
    if (m_done)
        return;
    // A reply that holds no object path counts as an error too, and ends in callProblem()'s
    // default case.
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        finish({}, callProblem(reply.error(), m_options.timeout));
        return;
    }
    // A portal older than the handle tokens names a path of its own; its Response can
    // only be listened for from here on.
    const QString handle = reply.value().path();
    if (handle != m_requestPath) {
        // The old subscription goes first: listenForResponse() overwrites the path needed to undo
        // it.
        stopListening();
        if (!listenForResponse(handle))
            finish(
                {},
                QStringLiteral("the desktop portal's request %1 cannot be followed").arg(handle));
    }
}

void PortalScreenshot::handleResponse(uint response, const QVariantMap& results)
{
    if (m_done)
        return;
    if (response != kResponseSuccess) {
        finish({}, responseProblem(response));
        return;
    }
    const QString uri = results.value(QStringLiteral("uri")).toString();
    // A missing "uri" entry reads as an empty string as well, so both cases end here.
    if (uri.isEmpty()) {
        finish({}, QStringLiteral("the desktop portal named no image file"));
        return;
    }
    finish(uri, {});
}

bool PortalScreenshot::listenForResponse(const QString& requestPath)
{
    // Kept whether or not the connect succeeds, as closeRequest() needs the path too.
    m_requestPath = requestPath;
    // Only the portal's own signals count (sender: the owner of its name).
    return m_bus.connect(QLatin1String(kService), requestPath, QLatin1String(kRequestInterface),
                         QStringLiteral("Response"), this, SLOT(handleResponse(uint, QVariantMap)));
}

void PortalScreenshot::stopListening()
{
    // Makes a second call harmless, as when the destructor runs after finish().
    if (m_requestPath.isEmpty())
        return;
    // The arguments have to match those of the connect for the subscription to be found.
    m_bus.disconnect(QLatin1String(kService), m_requestPath, QLatin1String(kRequestInterface),
                     QStringLiteral("Response"), this, SLOT(handleResponse(uint, QVariantMap)));
    m_requestPath.clear();
}

// The one place that settles the request. The result is stored before the signal goes out, so a
// slot of finished() finds it complete.
void PortalScreenshot::finish(const QString& uri, const QString& problem)
{
    m_done = true;
    m_result = Result{uri, problem};
    stopListening();
    Q_EMIT finished();
}

// The portal takes its dialog away and answers nothing more. Waited for (briefly): the
// request's connection goes soon after, and a message still queued would go with it.
void PortalScreenshot::closeRequest()
{
    // The path is the predicted one until the portal's reply names another, so a request can be
    // closed before that reply has come.
    if (m_requestPath.isEmpty() || !m_bus.isConnected())
        return;
    m_bus.call(
        QDBusMessage::createMethodCall(QLatin1String(kService), m_requestPath,
                                       QLatin1String(kRequestInterface), QStringLiteral("Close")),
        QDBus::Block, int(m_options.closeTimeout.count()));
}
