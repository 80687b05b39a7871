#pragma once

// The screenshot program's end of the hub protocol. It registers the program with the
// hub as node 30 "Screenshot", binds its handlers for the hub's requests (shutdown,
// system-state dump, log encryption mode, screenshot settings), checks in with the
// suite's watchdog on a timer and announces each uploaded image.
//
// The object, its timer and its slots live on the GUI thread; its message handlers run
// on the hub link's Comm thread and reach the GUI thread through queued signals. The
// QThread it is only runs an idle event loop.
//
// Message types and node ids:
//   in   1 shutdown (any node)            -> signal_requestShutDownAll
//   in  47 log encryption mode (int)      -> the logging library's mode
//   in 306 screenshot settings (2 strings)-> logged, signal_ssSettings
//   in 400 system-state dump (DumpDetail) -> signal_systemStateLog
//   out 305 settings request (1 byte: 1)  -> node 21
//   out 410 uploaded image path (string)  -> node 22
//   out 2012 check-in (no payload)        -> node 42
// Everything sent goes to port 0 with sequence 0, asynchronously.

#include "comms/CommunicationObj.h"
#include "comms/CommunicationOptions.h"
#include "comms/DumpDetail.h"

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QTimer;

namespace comms {
class Communication;
class MessageDispatch;
}  // namespace comms

// Node ids the program talks to.
constexpr comms::CommType kNodeScreenshotSettings = 21;
constexpr comms::CommType kNodeBasin = 22;
constexpr comms::CommType kNodeScreenshot = 30;
constexpr comms::CommType kNodeWatchdog = 42;

// How long start-up waits for the first registration. The hub is local: it answers in
// milliseconds or not at all, and the overlay is frozen while start-up waits.
constexpr int kRegistrationWaitMs = 3000;
// While it waits, the registration is looked at this often, with the caller's pending
// events handled in between (the overlay answers the user meanwhile).
constexpr int kRegistrationPollMs = 10;
// How long teardown waits for the upload announcements still under way, so that an
// announcement queued or retrying when the window quits is not dropped unnoticed.
constexpr int kAnnouncementWaitMs = 2000;
// The check-in period, whatever the settings say: at least a second (no busy timer),
// at most what a Qt timer holds.
constexpr std::int64_t kMinimumCheckInMs = 1000;
constexpr std::int64_t kMaximumCheckInMs = 0x7fffffff;
constexpr int kPeerSearchMs = 250;
// How long the settings request waits for its send to be delivered or to fail.
constexpr int kSettingsRequestWaitMs = 3000;

struct MsgThdOptions {
    int registrationWaitMs = kRegistrationWaitMs;
    int registrationPollMs = kRegistrationPollMs;
    int announcementWaitMs = kAnnouncementWaitMs;
    int settingsRequestWaitMs = kSettingsRequestWaitMs;
    unsigned short localPort = 0;  // 0: a port the system assigns
    comms::CommunicationOptions comms;
};

class msg_thd : public QThread {
    Q_OBJECT
public:
    // Starts the check-in timer; the first check-in comes one interval later.
    explicit msg_thd(unsigned short hubPort, QObject* parent = nullptr,
                     const MsgThdOptions& options = MsgThdOptions());
    // Call only after the thread has ended. Waits (bounded) for upload announcements
    // still under way, then unregisters from the hub.
    ~msg_thd() override;

    // Creates the dispatcher and the hub link and waits, bounded, for the registration,
    // calling whileWaiting (when given) between its looks at the registration.
    // False only when the link could not be created (std::runtime_error).
    bool initComms(const std::function<void()>& whileWaiting = {});
    // Whether node 22 answers a ping within 250 ms.
    bool isHubRunning();

    // The check-in period in milliseconds, from "check_in_time" and "checkin_cutoff".
    static int checkInIntervalMs();
    int checkInTimerIntervalMs() const;
    // Whether the hub's shutdown notice has arrived. A notice handled before the event
    // loop runs would be lost (ending an event loop that does not run yet does nothing),
    // so the program body looks at this before it starts the loop.
    bool shutdownRequested() const { return m_shutdownRequested.load(); }
    // The hub link, null before initComms.
    comms::Communication* communication() const { return m_comm.get(); }

    // Hub message handlers, bound into the dispatcher; Comm thread.
    void handleShutdown(comms::CommType sender, comms::CommId senderPort, uint32_t sequence);
    void handleReceivedSystemStateDump(comms::CommType sender, comms::CommId senderPort,
                                       uint32_t sequence, Basin::DumpDetail detail);
    void handle_receiveWdtMsgSetLogEncryptMode(comms::CommType sender, comms::CommId senderPort,
                                               uint32_t sequence, int mode);

Q_SIGNALS:
    void signal_ssSettings(QString colour, QString tool);
    void signal_systemStateLog(Basin::DumpDetail detail);
    void signal_requestShutDownAll();

public Q_SLOTS:
    void requestScreenshotSettings();
    void handle_uploadImageComplete(QString path);
    void responseScreenshotSettings(comms::CommType sender, comms::CommId senderPort,
                                    uint32_t sequence, std::string colour, std::string tool);
    void checkInWithWdt();
    void testFunction();

private:
    struct Announcements;

    // True once registered; false when it failed or did not come within the wait.
    bool waitForRegistration(const std::function<void()>& whileWaiting);
    void waitForAnnouncements();
    void writeCheckInBytes();

    std::unique_ptr<comms::Communication> m_comm;
    std::unique_ptr<comms::MessageDispatch> m_dispatch;
    std::unique_ptr<QTimer> m_checkInTimer;
    QMutex m_mutex;
    unsigned short m_hubPort;
    MsgThdOptions m_options;
    std::unique_ptr<Announcements> m_announcements;
    std::atomic<bool> m_shutdownRequested{false};
};
