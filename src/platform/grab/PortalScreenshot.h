#pragma once

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>

class QDBusPendingCallWatcher;

// One request for a screenshot of the whole desktop from the freedesktop desktop portal
// on the session bus: org.freedesktop.portal.Screenshot.Screenshot without the portal's
// own dialog (interactive false), then the Response signal of the request object it
// returns, whose results name the image file. The answer is waited for with a bound; a
// request that was not answered in time is closed. GUI thread (it needs Qt's event loop).
//
//   start() --Screenshot--> portal --request handle--> handleCallFinished()
//                           portal --Response(code, {uri})--> handleResponse() --> finished
class PortalScreenshot : public QObject {
    Q_OBJECT
public:
    // How long the portal has to answer, from the request to its response.
    static constexpr std::chrono::milliseconds kDefaultTimeout{10000};

    // How long the closing of an unanswered request is waited for.
    static constexpr std::chrono::milliseconds kDefaultCloseTimeout{500};

    struct Options {
        std::chrono::milliseconds timeout = kDefaultTimeout;
        std::chrono::milliseconds closeTimeout = kDefaultCloseTimeout;
    };

    struct Result {
        // The image file's URI (file://...); empty when there is none.
        QString uri;
        // Why there is no image, for the user; empty with a URI.
        QString problem;
    };

    explicit PortalScreenshot(Options options, QObject* parent = nullptr);
    ~PortalScreenshot() override;

    // Sends the request; nothing when it was sent already.
    void start();
    // Starts the request when it was not, and runs the event loop until its answer or its
    // time-out.
    Result wait();

Q_SIGNALS:
    void finished();

private Q_SLOTS:
    void handleCallFinished(QDBusPendingCallWatcher* watcher);
    void handleResponse(uint response, const QVariantMap& results);

private:
    bool listenForResponse(const QString& requestPath);
    void stopListening();
    void finish(const QString& uri, const QString& problem);
    void closeRequest();

    Options m_options;
    QString m_connectionName;
    QDBusConnection m_bus;
    QDeadlineTimer m_deadline;
    QString m_requestPath;
    bool m_started = false;
    bool m_done = false;
    Result m_result;
};
