#include "screenshot/app/msg_thd.h"

#include "common/chatter_lib/ChatterLibInitializer.h"
#include "common/chatter_lib/SetLogEncryptMode.h"
#include "common/settings/Settings.h"
#include "comms/BindMemFn.h"
#include "comms/Communication.h"
#include "comms/MessageDispatch.h"
#include "comms/MessageFields.h"

#include <QDebug>
#include <QMutexLocker>
#include <QTimer>

#include <boost/bind/bind.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/future.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <vector>

namespace {

const char kShutdownSignature[] =
    "void msg_thd::handleShutdown(comms::CommType, comms::CommId, uint32_t)";
const char kStateDumpSignature[] =
    "void msg_thd::handleReceivedSystemStateDump(comms::CommType, comms::CommId, uint32_t, Basin::DumpDetail)";
const char kEncryptModeSignature[] =
    "void msg_thd::handle_receiveWdtMsgSetLogEncryptMode(comms::CommType, comms::CommId, uint32_t, int)";
const char kCheckInSignature[] = "void msg_thd::checkInWithWdt()";
const char kUploadSignature[] = "void msg_thd::handle_uploadImageComplete(QString)";

// The check-in's text: the character 0x06 and a line end as the runtime's text mode
// writes it (carriage return, line feed), whatever the platform.
const char kCheckInBytes[] = "\x06\r\n";

const char* encryptModeName(int mode)
{
    switch (mode) {
    case 1: return "Encrypt All";
    case 2: return "Encrypt None";
    default: return "DefaultEncrypted";
    }
}

// Sends always go to port 0 with sequence 0.
constexpr comms::CommId kAnyPort = 0;
constexpr unsigned int kNoSequence = 0;

}  // namespace

// Upload announcements whose delivery result has not been looked at yet.
struct msg_thd::Announcements {
    struct Pending {
        QString path;
        boost::shared_future<int> result;
    };

    void add(const QString& path, const boost::shared_future<int>& result)
    {
        std::lock_guard<std::mutex> guard(lock);
        // Finished ones have been reported by their completion already.
        pending.erase(std::remove_if(pending.begin(), pending.end(),
                                     [](const Pending& p) { return p.result.is_ready(); }),
                      pending.end());
        pending.push_back(Pending{path, result});
    }

    std::vector<Pending> take()
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::move(pending);
    }

    std::mutex lock;
    std::vector<Pending> pending;
};

msg_thd::msg_thd(unsigned short hubPort, QObject* parent, const MsgThdOptions& options)
    : QThread(parent), m_checkInTimer(std::make_unique<QTimer>()), m_hubPort(hubPort),
      m_options(options), m_announcements(std::make_unique<Announcements>())
{
    connect(m_checkInTimer.get(), SIGNAL(timeout()), this, SLOT(checkInWithWdt()));
    m_checkInTimer->start(checkInIntervalMs());
}

msg_thd::~msg_thd()
{
    m_checkInTimer->stop();
    m_checkInTimer.reset();
    waitForAnnouncements();
    // The link first: handlers may run on the Comm thread until it is gone, and they use
    // the dispatcher, the mutex and this object.
    m_comm.reset();
    m_dispatch.reset();
}

bool msg_thd::waitForRegistration(const std::function<void()>& whileWaiting)
{
    using Clock = std::chrono::steady_clock;
    const std::chrono::milliseconds limit(m_options.registrationWaitMs);
    if (!whileWaiting)
        return m_comm->wait_for_connection(limit);
    const std::chrono::milliseconds poll(std::max(1, m_options.registrationPollMs));
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        whileWaiting();
        const std::uint32_t state = m_comm->registration_state();
        if (state != comms::kHubRegistering)
            return state == comms::kHubRegistered;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        m_comm->wait_for_connection(
            std::min(poll, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)));
    }
}

int msg_thd::checkInIntervalMs()
{
    const std::int64_t seconds = Settings().getCheckInTimeInSeconds();
    return static_cast<int>(std::clamp(seconds * 1000, kMinimumCheckInMs, kMaximumCheckInMs));
}

int msg_thd::checkInTimerIntervalMs() const
{
    return m_checkInTimer ? m_checkInTimer->interval() : 0;
}

bool msg_thd::initComms(const std::function<void()>& whileWaiting)
{
    using namespace boost::placeholders;
    m_dispatch = std::make_unique<comms::MessageDispatch>();
    m_dispatch->sig_shutdown_from.connect(boost::bind(&msg_thd::handleShutdown, this, _1, _2, _3));
    m_dispatch->register_handler<comms::kMsgScreenshotSettings, std::string, std::string>(
        comms::detail::bind_mem_fn_helper(this, &msg_thd::responseScreenshotSettings));
    m_dispatch->register_handler<comms::kMsgSystemStateDump, Basin::DumpDetail>(
        comms::detail::bind_mem_fn_helper(this, &msg_thd::handleReceivedSystemStateDump));
    m_dispatch->register_handler<comms::kMsgSetLogEncryptMode, int>(
        comms::detail::bind_mem_fn_helper(this, &msg_thd::handle_receiveWdtMsgSetLogEncryptMode));
    try {
        m_comm = std::make_unique<comms::Communication>(
            m_hubPort, kNodeScreenshot, m_options.localPort, "Screenshot", m_dispatch->callback(),
            false, m_options.comms);
        // Bounded: a hub that accepts but never answers would otherwise freeze the
        // overlay for as long as the transport's retries last. The registration client
        // keeps trying in the background either way.
        if (!waitForRegistration(whileWaiting))
            qDebug()
                << "This program requires the hub running. Please start the hub before running.";
        return true;
    } catch (const std::runtime_error& e) {
        qDebug() << "Exception: " << e.what();
        return false;
    }
}

bool msg_thd::isHubRunning()
{
    if (m_comm && m_comm->is_peer_present(kNodeBasin, kAnyPort, kPeerSearchMs))
        return true;
    std::puts("This program requires that basin be running.");
    return false;
}

void msg_thd::checkInWithWdt()
{
    QMutexLocker locker(&m_mutex);
    writeCheckInBytes();
    try {
        if (m_comm)
            m_comm->send_async(kNodeWatchdog, kAnyPort, kNoSequence,
                               comms::Message(comms::kMsgWatchdogCheckIn));
    } catch (const std::exception& e) {
        qDebug() << kCheckInSignature << "Std Exception: " << e.what();
    } catch (...) {
        qDebug() << kCheckInSignature << "Unknown Exception! ";
    }
}

void msg_thd::writeCheckInBytes()
{
    // The watchdog may have gone and taken the read end of standard output with it: the
    // write then fails (broken pipe ignored at start-up), is logged once with the console
    // failures of the log streams, and the check-in message still goes out.
    errno = 0;
    const std::size_t length = sizeof kCheckInBytes - 1;
    const bool written = std::fwrite(kCheckInBytes, 1, length, stdout) == length;
    const bool flushed = std::fflush(stdout) == 0;
    if (written && flushed)
        return;
    const int error = errno;
    std::clearerr(stdout);
    if (ChatterLib::ChatterLibInitializer* library = ChatterLib::ChatterLibInitializer::global()) {
        library->noteConsoleFailure(ChatterLib::ChatterLibInitializer::Console::Output, error);
        library->reportConsoleFailures();
    }
}

void msg_thd::handle_uploadImageComplete(QString path)
{
    qDebug() << kUploadSignature << " processing...";
    try {
        if (!m_comm)
            throw std::runtime_error("no hub link");
        comms::Message message(comms::kMsgUploadImageComplete);
        // UTF-8, so that a name with letters beyond ASCII is announced as it is on disk.
        comms::serialized_write(message, path.toUtf8().toStdString());
        const auto completion = [path](int result, comms::CommType, unsigned short,
                                       const comms::Message&) {
            if (result != 0)
                qWarning() << "Failed to announce the uploaded image to the hub: " << path;
        };
        m_announcements->add(
            path, m_comm->send_async(kNodeBasin, kAnyPort, kNoSequence, message, completion));
    } catch (const std::exception& e) {
        qDebug() << kUploadSignature << "Std Exception: " << e.what();
    } catch (...) {
        qDebug() << kUploadSignature << "Unknown Exception! ";
    }
}

void msg_thd::waitForAnnouncements()
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.announcementWaitMs);
    for (Announcements::Pending& pending : m_announcements->take()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const bool done = pending.result.is_ready() ||
                          (left.count() > 0 && pending.result.timed_wait(
                                                   boost::posix_time::milliseconds(left.count())));
        // A failed one has been reported by its completion.
        if (!done)
            qWarning() << "The hub did not confirm the announcement of the uploaded image: "
                       << pending.path;
    }
}

void msg_thd::handleShutdown(comms::CommType, comms::CommId, uint32_t)
{
    qDebug() << kShutdownSignature << " processing...";
    m_shutdownRequested = true;
    Q_EMIT signal_requestShutDownAll();
}

void msg_thd::handleReceivedSystemStateDump(comms::CommType, comms::CommId, uint32_t,
                                            Basin::DumpDetail detail)
{
    try {
        Q_EMIT signal_systemStateLog(detail);
    } catch (const std::exception& e) {
        qDebug() << kStateDumpSignature << "Std Exception: " << e.what();
    } catch (...) {
        qDebug() << kStateDumpSignature << "Unknown Exception! ";
    }
}

void msg_thd::handle_receiveWdtMsgSetLogEncryptMode(comms::CommType, comms::CommId, uint32_t,
                                                    int mode)
{
    qDebug() << kEncryptModeSignature << " processing...";
    QMutexLocker locker(&m_mutex);
    try {
        qDebug() << kEncryptModeSignature << " Received Encrypt Mode: " << encryptModeName(mode);
        setLogEncryptMode(mode);
    } catch (const std::exception& e) {
        qDebug() << kEncryptModeSignature << "Std Exception: " << e.what();
    } catch (...) {
        qDebug() << kEncryptModeSignature << "Unknown Exception! ";
    }
}

void msg_thd::responseScreenshotSettings(comms::CommType, comms::CommId, uint32_t,
                                         std::string colour, std::string tool)
{
    QMutexLocker locker(&m_mutex);
    const QString colourText = QString::fromStdString(colour);
    const QString toolText = QString::fromStdString(tool);
    qDebug() << "screenshot settings: ";
    qDebug() << QStringLiteral("color: ") + colourText;
    qDebug() << QStringLiteral("tool: ") + toolText;
    Q_EMIT signal_ssSettings(colourText, toolText);
}

void msg_thd::requestScreenshotSettings()
{
    boost::shared_future<int> sent;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_comm)
            return;
        comms::Message message(comms::kMsgScreenshotSettingsRequest);
        const std::uint8_t request = 1;
        message.add_field(sizeof request, &request);
        sent = m_comm->send_async(kNodeScreenshotSettings, kAnyPort, kNoSequence, message);
    }
    // Waited for without the mutex: the log-mode and settings handlers take it on the
    // Comm thread, which is also the thread that completes this send. Bounded, like the
    // other waits for the hub.
    if (!sent.timed_wait(boost::posix_time::milliseconds(m_options.settingsRequestWaitMs)))
        qDebug() << "The screenshot settings request was not confirmed in time";
}

void msg_thd::testFunction()
{
    m_shutdownRequested = true;
    Q_EMIT signal_requestShutDownAll();
}
