// msg_thd against the stand-in hub (tests/comms/stand_in_hub.py): start-up with and
// without a hub, the check-in, the hub's requests arriving on the Comm thread and
// reaching the GUI thread, payloads that do not decode, the upload announcement and its
// bounded wait at teardown.

#include "comms/Communication.h"
#include "comms/StringFieldScript.h"
#include "support/BusyPort.h"
#include "support/FileText.h"
#include "support/LogRing.h"
#include "support/StandInHub.h"

#include "common/chatter_lib/ChatterLibInitializer.h"
#include "screenshot/app/msg_thd.h"
#include "support/SettingsSandbox.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using tqtest::SettingsSandbox;

using tqtest::LogRing;
using tqtest::StandInHub;

using Clock = std::chrono::steady_clock;

namespace {

// Waits short enough that a test which runs into one still ends soon. A test that needs another
// bound changes the field before it builds its msg_thd, since the options go in through the
// constructor.
MsgThdOptions fastOptions()
{
    MsgThdOptions options;
    options.registrationWaitMs = 1000;
    options.announcementWaitMs = 1500;
    options.comms.connectionPollMs = 10;
    options.comms.hub.reregisterIntervalMs = 60000;
    options.comms.hub.transport.connectTimeoutMs = 1000;
    options.comms.hub.transport.sendTimeoutMs = 1000;
    options.comms.hub.transport.tokenTimeoutMs = 5000;
    return options;
}

// Uses the steady clock, so a change of the wall clock cannot bend a measurement, and drops
// fractions of a millisecond: 399.9 ms counts as 399.
long msSince(Clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Runs the GUI thread's event loop until the condition holds.
bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    // Signals connected through a receiver on the GUI thread are queued, so their lambdas run only
    // while this loop processes events. The condition is tested first: if it already holds, the
    // function returns true without processing anything, and it gets one more test after the last
    // round of events before the deadline is looked at.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        // The 10 ms caps one pass over a busy queue, so the deadline is still checked. With
        // nothing pending the call returns at once, so the loop polls and does not sleep.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Everything written to standard output while it lives.
class StdoutCapture {
public:
    // Redirects descriptor 1 itself, so output is caught whichever library call writes it. The
    // process id in the file name keeps test processes that share a working directory apart.
    StdoutCapture() : m_path("stdout-capture-" + std::to_string(::getpid()))
    {
        // Text buffered before the capture must leave now; otherwise it would be flushed into the
        // capture file later and be taken for output of the code under test.
        std::fflush(stdout);
        m_saved = ::dup(1);
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::close(fd);
    }
    ~StdoutCapture()
    {
        restore();
        ::unlink(m_path.c_str());
    }
    // Ends the capture: standard output is put back before the file is read, so anything printed
    // after the first call goes to the real output and is missing from later results.
    std::string text()
    {
        restore();
        return tqtest::readFile(m_path);
    }

private:
    void restore()
    {
        // Both text() and the destructor come here. After the first restore m_saved is -1 and a
        // second call does nothing, so a closed descriptor is never duplicated or closed again.
        if (m_saved < 0)
            return;
        // Must come before descriptor 1 is switched back, or text still in the stdio buffer would
        // go to the real output and be missing from the file.
        std::fflush(stdout);
        ::dup2(m_saved, 1);
        ::close(m_saved);
        m_saved = -1;
    }
    std::string m_path;
    int m_saved = -1;
};

// Runs one msg_thd against a hub of its own. A test adjusts m_options first, then calls start(),
// and only then changes the hub's mode, so that registration itself meets a hub that answers
// normally.
class HubMessaging : public ::testing::Test {
protected:
    // A failed ASSERT here leaves only this function, not the calling test, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. The registration state is read once, without polling, because
    // initComms() has already waited for it up to registrationWaitMs.
    void start(bool expectRegistered = true)
    {
        m_thd = std::make_unique<msg_thd>(m_hub.port(), nullptr, m_options);
        ASSERT_TRUE(m_thd->initComms());
        if (expectRegistered) {
            ASSERT_EQ(m_thd->communication()->registration_state(), comms::kHubRegistered);
        }
    }

    // Has the hub send a message to the client's own listening port, so start() must have
    // succeeded before. Tests read the reply's "token" with toInt(-1), which keeps a missing token
    // (-1) apart from the receipt value 0.
    QJsonObject inject(int type, const QJsonArray& payload)
    {
        return m_hub.inject(QJsonObject{{"port", m_thd->communication()->local_port()},
                                        {"type", type},
                                        {"dest_id", 30},
                                        {"src_id", 22},
                                        {"payload", payload}});
    }

    void TearDown() override
    {
        // The msg_thd goes first, while the hub can still take its unregistration and the log
        // capture can still record it. The encrypt mode belongs to the process-wide library, so it
        // is reset here or a mode set by one test would carry over into the next.
        m_thd.reset();
        if (auto* library = ChatterLib::ChatterLibInitializer::global())
            library->SetEncryptMode(ChatterLib::EncryptNone);
    }

    LogRing m_log;
    StandInHub m_hub;
    MsgThdOptions m_options = fastOptions();
    std::unique_ptr<msg_thd> m_thd;
    QObject m_receiver;  // lives on the GUI thread: lambdas connected with it run there
};

}  // namespace

// ---- start-up -------------------------------------------------------------------------

TEST_F(HubMessaging, InitCommsRegistersNodeThirtyAndReportsNothing)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const QJsonArray frames = m_hub.waitFrames(1, comms::kMsgRegister);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].toObject().value("name").toString(), "Screenshot");
    EXPECT_EQ(frames[0].toObject().value("src_id").toInt(), 30);
    EXPECT_EQ(m_log.count("This program requires the hub running"), 0);
}

TEST(HubMessagingStartUp, WithoutAHubItReportsAndGoesOnWhileTheClientRetries)
{
    LogRing log;
    StandInHub::Options absent;
    // The hub object has a port but does not accept connections yet, so the first registration
    // attempt fails.
    absent.listen = false;
    StandInHub hub(absent);
    // A long bound: the failed registration, not the bound, ends the wait.
    MsgThdOptions options = fastOptions();
    options.registrationWaitMs = 20000;
    msg_thd thd(hub.port(), nullptr, options);
    const auto start = Clock::now();
    EXPECT_TRUE(thd.initComms());
    // Half of the 20000 ms bound: passing shows that the failure ended the wait early.
    EXPECT_LT(msSince(start), 10000);
    EXPECT_EQ(
        log.count("This program requires the hub running. Please start the hub before running."),
        1);
    // The same msg_thd is still running and initComms() is not called again, so the registration
    // seen below comes from the client's own retries.
    hub.listen();
    EXPECT_TRUE(pumpUntil(
        [&] { return thd.communication()->registration_state() == comms::kHubRegistered; }, 10000));
}

TEST(HubMessagingStartUp, AHubThatNeverAnswersDelaysStartUpOnlyBriefly)
{
    LogRing log;
    StandInHub hub;
    hub.setMode("no_token");
    MsgThdOptions options = fastOptions();
    // Far below the 5000 ms token timeout of fastOptions(), so the registration bound is what ends
    // the wait.
    options.registrationWaitMs = 400;
    msg_thd thd(hub.port(), nullptr, options);
    const auto start = Clock::now();
    EXPECT_TRUE(thd.initComms());
    const long waited = msSince(start);
    // The 10 ms below the bound leave room for timer and rounding differences; the upper limit
    // shows that the wait did not run on to the token timeout.
    EXPECT_GE(waited, 390);
    EXPECT_LT(waited, 2000);
    EXPECT_EQ(
        log.count("This program requires the hub running. Please start the hub before running."),
        1);
}

TEST(HubMessagingStartUp, InitCommsFailsWhenTheLinkCannotBeCreated)
{
    // Holds a port for the whole test. The client is told to use the same one as its local port,
    // so its link cannot be set up although a hub is there.
    const tqtest::BusyPort busy;

    LogRing log;
    StandInHub hub;
    MsgThdOptions options = fastOptions();
    options.localPort = busy.port();
    msg_thd thd(hub.port(), nullptr, options);
    EXPECT_FALSE(thd.initComms());
    // After a failed initComms() there is no communication object, so code that goes on regardless
    // has to expect null here.
    EXPECT_EQ(thd.communication(), nullptr);
    EXPECT_EQ(log.count("Exception:  Failure to create communication object. Error: 1"), 1);
}

// ---- check-in -------------------------------------------------------------------------

TEST_F(HubMessaging, CheckInWritesTheBytesAndSendsAnEmpty2012ToTheWatchdog)
{
    ASSERT_NO_FATAL_FAILURE(start());
    std::string written;
    {
        // Kept in a block of its own so that the capture file is removed before the checks on the
        // hub's frames begin.
        StdoutCapture capture;
        m_thd->checkInWithWdt();
        written = capture.text();
    }
    EXPECT_EQ(written, std::string("\x06\r\n"));
    const QJsonArray frames = m_hub.waitFrames(1, comms::kMsgWatchdogCheckIn);
    ASSERT_EQ(frames.size(), 1);
    const QJsonObject frame = frames[0].toObject();
    EXPECT_EQ(frame.value("dest_id").toInt(), 42);
    EXPECT_EQ(frame.value("dest_port").toInt(), 0);
    EXPECT_EQ(frame.value("seq").toInt(), 0);
    EXPECT_TRUE(frame.value("payload").toArray().isEmpty());
    // The hex text has two characters per byte: with an empty payload the whole frame is 60 bytes,
    // or 120 characters.
    EXPECT_EQ(frame.value("hex").toString().size(), 2 * 60);
}

struct IntervalCase {
    const char* name;
    // Null leaves the key out of the settings, which differs from "0": a missing time gives 1800
    // s, a zero gives the one-second minimum.
    const char* checkInTime;  // null: not set
    const char* cutoff;
    int expectedMs;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const IntervalCase& c, std::ostream* os)
{
    *os << c.name;
}

class CheckInInterval : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(CheckInInterval, FollowsTheSettingsWithinASecondAndWhatATimerHolds)
{
    const IntervalCase& c = GetParam();
    // Must exist before the interval is read, so that the values come from the sandbox.
    SettingsSandbox home;
    if (c.checkInTime)
        home.setValue("check_in_time", c.checkInTime);
    if (c.cutoff)
        home.setValue("checkin_cutoff", c.cutoff);
    EXPECT_EQ(msg_thd::checkInIntervalMs(), c.expectedMs);
    // initComms() is never called, so port 1 is not contacted; the object is built only to show
    // that its timer gets the same interval as the static function computes.
    msg_thd thd(1, nullptr, fastOptions());
    EXPECT_EQ(thd.checkInTimerIntervalMs(), c.expectedMs);
}

// The interval is the larger of the check-in time and half the cutoff, held between two limits.
// With 10 and 100, half the cutoff is 50 s and wins. Zero and negative values end at 1 s. At the
// top, 2147483647 s in milliseconds would overflow an int, so the result stops at 2147483 s, or
// 2147483000 ms, the last whole second that fits. Half of the huge cutoff is 1073741823 s, still
// above that limit.
INSTANTIATE_TEST_SUITE_P(
    Settings, CheckInInterval,
    ::testing::Values(IntervalCase{"neitherSet", nullptr, nullptr, 1800 * 1000},
                      IntervalCase{"oneSecond", "1", "2", 1000},
                      IntervalCase{"raisedToHalfTheCutoff", "10", "100", 50 * 1000},
                      IntervalCase{"zero", "0", "0", 1000},
                      IntervalCase{"negative", "-5", "-100", 1000},
                      IntervalCase{"hugeTime", "2147483647", "2", 2147483 * 1000},
                      IntervalCase{"hugeCutoff", nullptr, "2147483647", 2147483 * 1000}),
    [](const ::testing::TestParamInfo<IntervalCase>& info) {
        // GoogleTest builds the test name from this, so the names must be unique and hold only
        // letters, digits and underscores.
        return std::string(info.param.name);
    });

// ---- the hub's requests ---------------------------------------------------------------

struct ModeCase {
    const char* name;
    int mode;
    // The name written to the log. A rejected mode is logged as "DefaultEncrypted" too, so this
    // line alone does not tell that the mode was taken; the exception line does.
    const char* logged;
    ChatterLib::EncryptMode expected;
    bool rejected;
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.name;
}

// HubMessaging already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class EncryptModeMessage : public HubMessaging, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(EncryptModeMessage, SwitchesTheLogModeOrRejectsIt)
{
    const ModeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start());
    auto* library = ChatterLib::ChatterLibInitializer::global();
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(library->GetEncryptMode(), ChatterLib::EncryptNone);  // set by the log capture
    // The log is read right after this without waiting, so the test relies on the handler having
    // run by the time the hub has its receipt.
    EXPECT_EQ(inject(47, QJsonArray{QJsonObject{{"i32", c.mode}}}).value("token").toInt(-1), 0);
    EXPECT_EQ(
        m_log.count(
            "void msg_thd::handle_receiveWdtMsgSetLogEncryptMode(comms::CommType, comms::CommId, "
            "uint32_t, int)  processing..."),
        1);
    EXPECT_EQ(m_log.count(std::string("Received Encrypt Mode:  ") + c.logged), 1);
    if (c.rejected) {
        EXPECT_EQ(m_log.count("Std Exception:  unhandled mode: " + std::to_string(c.mode)), 1);
        // A rejected mode leaves the previous one in force.
        EXPECT_EQ(library->GetEncryptMode(), ChatterLib::EncryptNone);
    } else {
        EXPECT_EQ(library->GetEncryptMode(), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EncryptModeMessage,
    ::testing::Values(ModeCase{"all", 1, "Encrypt All", ChatterLib::EncryptAll, false},
                      ModeCase{"none", 2, "Encrypt None", ChatterLib::EncryptNone, false},
                      ModeCase{"defaultEncrypted", 0, "DefaultEncrypted",
                               ChatterLib::DefaultEncrypted, false},
                      ModeCase{"unknown", 7, "DefaultEncrypted", ChatterLib::EncryptNone, true},
                      ModeCase{"negative", -1, "DefaultEncrypted", ChatterLib::EncryptNone, true}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST_F(HubMessaging, ScreenshotSettingsAreLoggedAndSignalled)
{
    ASSERT_NO_FATAL_FAILURE(start());
    QStringList received;
    // With m_receiver as context the lambda runs on the GUI thread, inside pumpUntil(), so the
    // list needs no lock although the message arrives on the Comm thread.
    QObject::connect(
        m_thd.get(), &msg_thd::signal_ssSettings, &m_receiver,
        [&](const QString& colour, const QString& tool) { received << colour << tool; });
    inject(306, QJsonArray{QJsonObject{{"string", "255,0,0"}}, QJsonObject{{"string", "arrow"}}});
    // One signal adds two entries, the colour and then the tool.
    EXPECT_TRUE(pumpUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (QStringList{"255,0,0", "arrow"}));
    EXPECT_EQ(m_log.count("screenshot settings: "), 1);
    EXPECT_EQ(m_log.count("\"color: 255,0,0\""), 1);
    EXPECT_EQ(m_log.count("\"tool: arrow\""), 1);
}

// The request waits for its send without the mutex that the log-mode and settings
// handlers take on the Comm thread: both are handled while it waits, and it ends once
// its send is confirmed, or at its bound when it never is.
TEST_F(HubMessaging, LogModeAndSettingsArriveWhileTheSettingsRequestWaits)
{
    // Has to be set before start(), which hands the options to the constructor.
    m_options.settingsRequestWaitMs = 8000;
    ASSERT_NO_FATAL_FAILURE(start());
    // The hub holds the request's receipt for a while.
    m_hub.setMode("delay_token", 0, 1500, 1);
    int modeToken = -1;
    int settingsToken = -1;
    // The request blocks the GUI thread, so the hub's side needs its own thread. It waits until
    // the request has reached the hub, which places both messages inside the wait. If the request
    // never comes, it returns and the tokens stay at -1, so the checks fail instead of hanging.
    std::thread hubSide([&] {
        if (m_hub.waitFrames(1, comms::kMsgScreenshotSettingsRequest, 0, 5000).isEmpty())
            return;
        modeToken = inject(47, QJsonArray{QJsonObject{{"i32", 2}}}).value("token").toInt(-1);
        settingsToken = inject(306, QJsonArray{QJsonObject{{"string", "1,2,3"}},
                                               QJsonObject{{"string", "frame"}}})
                            .value("token")
                            .toInt(-1);
    });
    const auto begin = Clock::now();
    m_thd->requestScreenshotSettings();
    const long waited = msSince(begin);
    // The tokens are plain ints written by the other thread; they may be read only after the join.
    hubSide.join();
    EXPECT_EQ(modeToken, 0);
    EXPECT_EQ(settingsToken, 0);
    EXPECT_EQ(m_log.count("Received Encrypt Mode:  Encrypt None"), 1);
    EXPECT_EQ(m_log.count("\"tool: frame\""), 1);
    // Confirmed after the hub's delay, long before the bound.
    EXPECT_GE(waited, 1400);
    // Below the 8000 ms bound, so the wait was ended by the confirmation and not by running out.
    EXPECT_LT(waited, 6000);
    const QJsonArray requests = m_hub.frames(comms::kMsgScreenshotSettingsRequest);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].toObject().value("dest_id").toInt(), 21);
    EXPECT_EQ(requests[0].toObject().value("payload").toArray(), QJsonArray{"01"});
}

TEST_F(HubMessaging, ASettingsRequestThatIsNeverConfirmedEndsAtItsBound)
{
    m_options.settingsRequestWaitMs = 400;
    ASSERT_NO_FATAL_FAILURE(start());
    // Set only after start(), since registration needs a receipt as well.
    m_hub.setMode("no_token");
    const auto begin = Clock::now();
    m_thd->requestScreenshotSettings();
    const long waited = msSince(begin);
    EXPECT_GE(waited, 390);
    EXPECT_LT(waited, 3000);
    EXPECT_EQ(m_log.count("The screenshot settings request was not confirmed in time"), 1);
}

TEST_F(HubMessaging, StateDumpRequestsReachTheGuiThreadUnchanged)
{
    ASSERT_NO_FATAL_FAILURE(start());
    std::vector<int> details;
    bool onGuiThread = true;
    QObject::connect(
        m_thd.get(), &msg_thd::signal_systemStateLog, &m_receiver, [&](Basin::DumpDetail detail) {
            details.push_back(detail);
            // Once false it stays false, so a single delivery on another thread is enough to fail
            // the test.
            onGuiThread =
                onGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        });
    for (int detail : {1, 2, 0, 7})
        inject(400, QJsonArray{QJsonObject{{"i32", detail}}});
    EXPECT_TRUE(pumpUntil([&] { return details.size() == 4; }));
    // Values arrive in the order sent and are not filtered on the way: 0 and 7 are passed on just
    // like 1 and 2.
    EXPECT_EQ(details, (std::vector<int>{1, 2, 0, 7}));
    EXPECT_TRUE(onGuiThread);
}

TEST_F(HubMessaging, ShutdownNoticeAsksTheGuiThreadToQuit)
{
    ASSERT_NO_FATAL_FAILURE(start());
    int requests = 0;
    QObject::connect(m_thd.get(), &msg_thd::signal_requestShutDownAll, &m_receiver,
                     [&] { ++requests; });
    // The notice carries no payload. The handler only emits a signal, and quitting is left to
    // whoever is connected to it, so the test process lives on.
    inject(1, QJsonArray{});
    EXPECT_TRUE(pumpUntil([&] { return requests == 1; }));
    EXPECT_EQ(
        m_log.count(
            "void msg_thd::handleShutdown(comms::CommType, comms::CommId, uint32_t)  processing..."),
        1);
}

struct MalformedRequest {
    const char* name;
    int type;
    // A "hex" entry gives the raw bytes of a field, which lets a case send lengths and contents
    // that a typed entry would not produce.
    QJsonArray payload;
};

void PrintTo(const MalformedRequest& c, std::ostream* os)
{
    *os << c.name;
}

class MalformedRequestPayload : public HubMessaging,
                                public ::testing::WithParamInterface<MalformedRequest> {};

TEST_P(MalformedRequestPayload, IsDroppedAndTheNextGoodRequestIsHandled)
{
    const MalformedRequest& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start());
    int shutdowns = 0;
    QObject::connect(m_thd.get(), &msg_thd::signal_requestShutDownAll, &m_receiver,
                     [&] { ++shutdowns; });
    std::vector<int> details;
    QObject::connect(m_thd.get(), &msg_thd::signal_systemStateLog, &m_receiver,
                     [&](Basin::DumpDetail detail) { details.push_back(detail); });
    // The receipt is 0 even for a payload that does not decode: it confirms that the frame
    // arrived, not that its content was usable.
    EXPECT_EQ(inject(c.type, c.payload).value("token").toInt(-1), 0);
    EXPECT_TRUE(m_log.waitFor("Message of type " + std::to_string(c.type)));
    // A good message after the bad one shows that the Comm thread survived and still dispatches.
    EXPECT_EQ(inject(400, QJsonArray{QJsonObject{{"i32", 2}}}).value("token").toInt(-1), 0);
    EXPECT_TRUE(pumpUntil([&] { return details.size() == 1; }));
    EXPECT_EQ(details, std::vector<int>{2});
    EXPECT_EQ(inject(47, QJsonArray{QJsonObject{{"i32", 2}}}).value("token").toInt(-1), 0);
    EXPECT_TRUE(m_log.waitFor("Received Encrypt Mode:  Encrypt None"));
    // Checked last on purpose. Queued signals reach the GUI thread in the order they were emitted,
    // so a shutdown wrongly raised by the bad message would have been delivered before the dump
    // request counted above.
    EXPECT_EQ(shutdowns, 0);
}

// Each case breaks one message type: two bytes where a four-byte integer belongs (types 47 and
// 400), a notice that is too short, a first string that does not decode although the second is
// good, and one string where the settings need two.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedRequestPayload,
    ::testing::Values(
        MalformedRequest{"modeOfTwoBytes", 47, QJsonArray{QJsonObject{{"hex", "0200"}}}},
        MalformedRequest{"shortNotice", 10, QJsonArray{QJsonObject{{"hex", "16000000"}}}},
        MalformedRequest{"corruptSettings", 306,
                         QJsonArray{QJsonObject{{"hex", "03000000616278335de166"}},
                                    QJsonObject{{"string", "arrow"}}}},
        MalformedRequest{"settingsMissingTheTool", 306, QJsonArray{QJsonObject{{"string", "red"}}}},
        MalformedRequest{"dumpOfTwoBytes", 400, QJsonArray{QJsonObject{{"u16", 2}}}}),
    [](const ::testing::TestParamInfo<MalformedRequest>& info) {
        return std::string(info.param.name);
    });

// ---- upload announcement --------------------------------------------------------------

TEST_F(HubMessaging, UploadIsAnnouncedToNode22WithTheUtf8Path)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const QString path =
        QString::fromUtf8("/home/user/Brindle/Screenshots/Caf\xC3\xA9 \xC3\xBC\xE2\x82\xAC.png");
    // Returns without waiting for the hub, so the frame has to be waited for.
    m_thd->handle_uploadImageComplete(path);
    const QJsonArray frames = m_hub.waitFrames(1, comms::kMsgUploadImageComplete);
    ASSERT_EQ(frames.size(), 1);
    const QJsonObject frame = frames[0].toObject();
    EXPECT_EQ(frame.value("dest_id").toInt(), 22);
    EXPECT_EQ(frame.value("dest_port").toInt(), 0);
    EXPECT_EQ(frame.value("seq").toInt(), 0);
    const QJsonArray payload = frame.value("payload").toArray();
    ASSERT_EQ(payload.size(), 1);
    // The payload arrives as hex text and goes through the Python decoder, so the test compares
    // the path after a full round trip, accents and euro sign included.
    const auto decoded = pythonDecodeStringFields({payload[0].toString().toStdString()});
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_TRUE(decoded[0].ok) << decoded[0].error;
    EXPECT_EQ(QString::fromStdString(decoded[0].text), path);
    EXPECT_EQ(m_log.count("void msg_thd::handle_uploadImageComplete(QString)  processing..."), 1);
}

TEST_F(HubMessaging, FailedAnnouncementIsLogged)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // Done after registration, so the client believes it has a hub and only the announcement
    // fails.
    m_hub.stopListening(true);
    m_thd->handle_uploadImageComplete("/tmp/lost.png");
    EXPECT_TRUE(m_log.waitFor(
        "Failed to announce the uploaded image to the hub:  \"/tmp/lost.png\"", 1, 10000));
}

TEST_F(HubMessaging, TeardownWaitsForAnAnnouncementStillUnderWay)
{
    ASSERT_NO_FATAL_FAILURE(start());
    m_hub.setMode("delay_token", 0, 400, 1);
    m_thd->handle_uploadImageComplete("/tmp/slow.png");
    // Measured from after the announcement was started, so part of the hub's 400 ms delay may
    // already be over; hence the lower limit of 300.
    const auto start = Clock::now();
    m_thd.reset();
    EXPECT_GE(msSince(start), 300);
    EXPECT_EQ(m_log.count("/tmp/slow.png"), 0) << "no failure reported";
    // It was delivered before the unregistration went out.
    const QJsonArray frames = m_hub.frames();
    // Positions in the order the hub received the frames; -1 means not seen.
    int announcement = -1;
    int unregistration = -1;
    for (int i = 0; i < frames.size(); ++i) {
        const int type = frames[i].toObject().value("type").toInt();
        if (type == comms::kMsgUploadImageComplete)
            announcement = i;
        if (type == comms::kMsgUnregister)
            unregistration = i;
    }
    // Needed beside the next check: with no announcement at all, any unregistration would be
    // greater than -1 and pass.
    EXPECT_GE(announcement, 0);
    EXPECT_GT(unregistration, announcement);
}

TEST_F(HubMessaging, TeardownGivesUpOnAnUnconfirmedAnnouncementAfterItsLimit)
{
    m_options.announcementWaitMs = 300;
    ASSERT_NO_FATAL_FAILURE(start());
    m_hub.setMode("no_token", 0, 0, 1);
    m_thd->handle_uploadImageComplete("/tmp/unconfirmed.png");
    const auto start = Clock::now();
    m_thd.reset();
    const long took = msSince(start);
    EXPECT_GE(took, 290);
    EXPECT_LT(took, 3000);
    // Running out of time has its own message, distinct from the one for a failed send, because
    // the hub may well have received the announcement.
    EXPECT_EQ(
        m_log.count(
            "The hub did not confirm the announcement of the uploaded image:  \"/tmp/unconfirmed.png\""),
        1);
}

TEST_F(HubMessaging, DestructionUnregistersFromTheHub)
{
    ASSERT_NO_FATAL_FAILURE(start());
    m_thd.reset();
    // Read without waiting: the unregistration has reached the hub by the time the destructor
    // returns.
    EXPECT_EQ(m_hub.frames(comms::kMsgUnregister).size(), 1);
}
