// The hub connection object against the stand-in hub (tests/comms/stand_in_hub.py):
// registration and the wait for it, blocking and asynchronous sends against the hub's
// fault modes, received messages and payloads that do not decode, the presence search,
// unregistration, and sends from many threads at once.

#include "comms/BindMemFn.h"
#include "comms/Communication.h"
#include "comms/DumpDetail.h"
#include "comms/GoldenFrames.h"
#include "comms/MessageDispatch.h"
#include "comms/MessageFields.h"
#include "comms/StringFieldScript.h"
#include "comms/TransportTestSupport.h"
#include "support/BusyPort.h"
#include "support/LogRing.h"
#include "support/StandInHub.h"

#include <QJsonArray>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using tqtest::LogRing;
using tqtest::StandInHub;

using comms::Communication;
using comms::Message;
using Clock = std::chrono::steady_clock;

namespace {

// Many checks below write these ids out as 30 and 22, so a change here has to be carried over to
// those numbers.
constexpr comms::CommType kScreenshotNode = 30;
constexpr comms::CommType kBasinNode = 22;

// The polls are short so that waits notice a change soon. The token time-out of 3000 ms is longer
// than the waits of 300 and 600 ms that tests set against a silent hub, so those waits end by
// their own limit and not by the transport's.
comms::CommunicationOptions fastOptions()
{
    comms::CommunicationOptions options;
    options.connectionPollMs = 10;
    options.peerPollMs = 10;
    // No repeat of the registration while a test counts frames or sets answer modes.
    options.hub.reregisterIntervalMs = 60000;
    options.hub.transport.connectTimeoutMs = 1000;
    options.hub.transport.sendTimeoutMs = 1000;
    options.hub.transport.tokenTimeoutMs = 3000;
    options.hub.transport.incomingTimeoutMs = 1000;
    return options;
}

// The cast cuts off fractions, so 299.9 ms counts as 299. The steady clock keeps the figure right
// when the system time is set during a test.
long msSince(Clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// What reached the message callback.
struct Inbox {
    struct Entry {
        comms::CommType sender;
        unsigned short port;
        unsigned int sequence;
        comms::MessageType type;
        std::vector<std::string> fields;
    };

    // The returned function holds a pointer to this Inbox, so the Inbox must outlive the link that
    // calls it; tests declare it before the link for that reason.
    comms::MessageCallback callback()
    {
        return [this](comms::CommType sender, unsigned short port, unsigned int sequence,
                      const Message& message) {
            Entry entry{sender, port, sequence, message.type(), {}};
            std::uint32_t size = 0;
            const std::uint8_t* data = nullptr;
            // next_field moves the message's read position on and gives false after the last
            // field. Each field is kept as hex text of its raw bytes, so a 16-bit 7 is stored as
            // 0700.
            while (message.next_field(&size, &data))
                entry.fields.push_back(toHex(data, size));
            std::lock_guard<std::mutex> guard(lock);
            entries.push_back(entry);
        };
    }

    // Gives a copy made under the lock, so a test can go through it while further messages arrive.
    std::vector<Entry> all()
    {
        std::lock_guard<std::mutex> guard(lock);
        return entries;
    }

    std::mutex lock;
    std::vector<Entry> entries;
};

// The 0 is the wanted local port and leaves the choice open; the port in use is read from
// local_port() afterwards. The false makes the object connect at once, where the test of the
// deferred object passes true.
std::unique_ptr<Communication> connectTo(StandInHub& hub, comms::MessageCallback callback = {},
                                         comms::CommType node = kScreenshotNode,
                                         const char* name = "Screenshot",
                                         const comms::CommunicationOptions& options = fastOptions())
{
    return std::make_unique<Communication>(hub.port(), node, 0, name, std::move(callback), false,
                                           options);
}

// Has the hub send a frame to the link's own listener and gives the hub's report on it. A "token"
// of 0 there means the link took the frame; callers read it with a default of -1 so that a missing
// token does not pass for 0.
QJsonObject injectTo(StandInHub& hub, unsigned short port, int type, const QJsonArray& payload,
                     comms::CommType src = kBasinNode, int srcPort = 0, unsigned int sequence = 1)
{
    return hub.inject(QJsonObject{{"port", port},
                                  {"type", type},
                                  {"dest_id", static_cast<int>(kScreenshotNode)},
                                  {"src_id", static_cast<int>(src)},
                                  {"src_port", srcPort},
                                  {"seq", static_cast<qint64>(sequence)},
                                  {"payload", payload}});
}

}  // namespace

// ---- registration ---------------------------------------------------------------------

TEST(Communication, RegistersAsNodeThirtyNamedScreenshot)
{
    StandInHub hub;
    auto link = connectTo(hub);
    ASSERT_TRUE(link->is_connected());
    EXPECT_TRUE(link->wait_for_connection());
    const QJsonArray frames = hub.waitFrames(1, comms::kMsgRegister);
    ASSERT_EQ(frames.size(), 1);
    // The registration goes to node 3, the hub's own id, and names the listener's port as the
    // source port, which is where the hub later delivers messages.
    const QJsonObject frame = frames[0].toObject();
    EXPECT_EQ(frame.value("dest_id").toInt(), 3);
    EXPECT_EQ(frame.value("src_id").toInt(), 30);
    EXPECT_EQ(frame.value("src_port").toInt(), link->local_port());
    EXPECT_NE(link->local_port(), 0);
    EXPECT_EQ(frame.value("name").toString(), "Screenshot");
    EXPECT_EQ(link->registration_state(), comms::kHubRegistered);
}

// The failed wait does not end the client's attempts: nothing is called on the link after the hub
// starts listening, and the state must still change to registered.
TEST(Communication, WaitForConnectionIsFalseWithoutAHubAndTheClientKeepsTrying)
{
    StandInHub::Options absent;
    absent.listen = false;
    StandInHub hub(absent);
    auto link = connectTo(hub);
    EXPECT_FALSE(link->wait_for_connection());
    EXPECT_EQ(link->registration_state(), comms::kHubRegistrationFailed);
    hub.listen();
    EXPECT_TRUE(
        waitUntil([&] { return link->registration_state() == comms::kHubRegistered; }, 10000));
}

TEST(Communication, RefusedRegistrationMakesTheWaitFalse)
{
    StandInHub hub;
    // Here the hub does answer, but with a failing token, so the wait ends by refusal and not by
    // time.
    hub.setMode("fail_token", 1);
    auto link = connectTo(hub);
    EXPECT_FALSE(link->wait_for_connection());
    hub.setMode("normal");
}

TEST(Communication, BoundedWaitGivesUpOnAHubThatNeverAnswers)
{
    StandInHub hub;
    hub.setMode("no_token");
    auto link = connectTo(hub);
    const auto start = Clock::now();
    // The wait must last about its 300 ms, and the upper bound of 2000 ms shows that it does not
    // run on to the token time-out of 3000 ms.
    EXPECT_FALSE(link->wait_for_connection(std::chrono::milliseconds(300)));
    const long waited = msSince(start);
    EXPECT_GE(waited, 290);
    EXPECT_LT(waited, 2000);
    // Giving up the wait does not give up the registration, which is still under way.
    EXPECT_EQ(link->registration_state(), comms::kHubRegistering);
}

TEST(Communication, ConstructorThrowsWhenTheListenerCannotBeCreated)
{
    // A port that another socket listens at.
    std::optional<tqtest::BusyPort> busy(std::in_place);
    const unsigned short taken = busy->port();

    StandInHub hub;
    try {
        // The third argument asks for the port already in use, so the listener fails inside the
        // constructor and the caller gets an exception instead of an unusable object.
        Communication link(hub.port(), kScreenshotNode, taken, "Screenshot", {}, false,
                           fastOptions());
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failure to create communication object. Error: 1");
    }
    busy.reset();
    // The listener comes before the registration: when it fails, the hub has heard nothing.
    EXPECT_TRUE(hub.frames(comms::kMsgRegister).isEmpty());
}

// Until connect() is called, each send fails at once with 1 and no completion function runs.
// Afterwards the same object registers and works as one that connected in its constructor.
TEST(Communication, DeferredObjectSendsNothingAndReportsFailure)
{
    StandInHub hub;
    Communication link(hub.port(), kScreenshotNode, 0, "Screenshot", {}, true, fastOptions());
    EXPECT_FALSE(link.is_connected());
    EXPECT_FALSE(link.wait_for_connection());
    EXPECT_EQ(link.local_port(), 0);
    bool called = false;
    boost::shared_future<int> future = link.send_async(
        42, 0, 0, Message(comms::kMsgWatchdogCheckIn),
        [&](int, comms::CommType, unsigned short, const Message&) { called = true; });
    // The future must be ready on return, since no delivery will ever run that could set it later.
    ASSERT_TRUE(future.is_ready());
    EXPECT_EQ(future.get(), 1);
    EXPECT_FALSE(called);
    try {
        link.send(42, 0, 0, Message(comms::kMsgWatchdogCheckIn), 1000);
        ADD_FAILURE() << "no exception";
    } catch (const Communication::send_failure& e) {
        EXPECT_STREQ(e.what(), "Failure to send message. Error: 1");
    }
    EXPECT_EQ(link.find_peer(kBasinNode, 0, 100), 0);
    link.connect();
    EXPECT_TRUE(link.wait_for_connection());
    EXPECT_EQ(hub.frames().size(), 1);  // the registration only
}

// ---- sending --------------------------------------------------------------------------

struct FaultCase {
    const char* name;
    std::string mode;
    // The token the hub answers with in mode fail_token; the other rows leave it 0.
    int token;
    int count;  // frames answered in that mode (0: all)
    int expected;  // the delivery result
};

// GoogleTest finds this function by the parameter's type and prints the name; without it a failure
// would show the bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class SendAgainstFaults : public ::testing::TestWithParam<FaultCase> {};

// Each fault is met twice, first through the future and then through the blocking send, which
// turns the result 1 into an exception.
TEST_P(SendAgainstFaults, FutureAndBlockingSendReportTheDeliveryResult)
{
    const FaultCase& c = GetParam();
    StandInHub hub;
    auto link = connectTo(hub);
    ASSERT_TRUE(link->wait_for_connection());

    // A counted mode wears off after that many frames, so it is set again before the second send;
    // otherwise closedOnceThenDelivered would meet the fault only on the first.
    const auto setMode = [&] {
        if (c.count > 0)
            hub.setMode(c.mode, c.token, 0, c.count);
        else
            hub.setMode(c.mode, c.token);
    };
    setMode();
    Message message(comms::kMsgUploadImageComplete);
    comms::serialized_write(message, std::string("/tmp/shot.png"));
    boost::shared_future<int> future = link->send_async(kBasinNode, 0, 0, message);
    ASSERT_TRUE(future.timed_wait(boost::posix_time::seconds(20)));
    EXPECT_EQ(future.get(), c.expected);

    setMode();
    if (c.expected == 0) {
        EXPECT_NO_THROW(link->send(kBasinNode, 0, 0, message, 20000));
    } else {
        try {
            link->send(kBasinNode, 0, 0, message, 20000);
            // The time-out has its own handler ahead of the failure's, because a handler for a
            // base type placed first would catch both and hide the difference.
            ADD_FAILURE() << "no exception";
        } catch (const Communication::send_timeout&) {
            ADD_FAILURE() << "a time-out instead of the failure";
        } catch (const Communication::send_failure& e) {
            EXPECT_STREQ(e.what(), "Failure to send message. Error: 1");
        }
    }
    hub.setMode("normal");
}

// The result is 0 or 1 and not the hub's token: token 9 gives 1 just as token 1 does. One closed
// connection is made good by a retry, while six in a row are enough to end in failure.
INSTANTIATE_TEST_SUITE_P(
    Modes, SendAgainstFaults,
    ::testing::Values(FaultCase{"delivered", "normal", 0, 0, 0},
                      FaultCase{"failToken", "fail_token", 1, 0, 1},
                      FaultCase{"otherFailToken", "fail_token", 9, 0, 1},
                      // Closed without a token: the transport retries from a fresh connect.
                      FaultCase{"closedOnceThenDelivered", "close_after_read", 0, 1, 0},
                      FaultCase{"closedOnEveryAttempt", "close_after_read", 0, 6, 1}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(Communication, BlockingSendTimesOutWhileTheDeliveryGoesOn)
{
    StandInHub hub;
    auto link = connectTo(hub);
    ASSERT_TRUE(link->wait_for_connection());
    // Both of the next two frames get their token 800 ms late, well after the time-outs of 100 and
    // 0 ms used for them.
    hub.setMode("delay_token", 0, 800, 2);
    const auto start = Clock::now();
    EXPECT_THROW(link->send(42, 0, 0, Message(comms::kMsgWatchdogCheckIn), 100),
                 Communication::send_timeout);
    // Returning before 700 ms shows that the send left at its own time-out and did not wait for
    // the token.
    EXPECT_LT(msSince(start), 700);
    try {
        // A time-out of 0 is no request to wait for ever. The exception is caught here as a
        // send_failure and told apart by its text.
        link->send(42, 0, 0, Message(comms::kMsgWatchdogCheckIn), 0);
        ADD_FAILURE() << "no exception";
    } catch (const Communication::send_failure& e) {
        EXPECT_STREQ(e.what(), "Timeout reached.");
    }
    // Both frames still reach the hub and the link stays usable.
    EXPECT_EQ(hub.waitFrames(2, comms::kMsgWatchdogCheckIn).size(), 2);
    // The two delayed answers are used up by now, so this frame gets its token without delay.
    EXPECT_NO_THROW(link->send(42, 0, 0, Message(comms::kMsgWatchdogCheckIn), 5000));
}

// The blocking send waits for the result as long as its time-out allows: a token that
// comes well within it is a delivery, and a send whose token never comes gives up only
// when the whole time-out has passed.
TEST(Communication, BlockingSendWaitsOutItsWholeTimeOut)
{
    StandInHub hub;
    auto link = connectTo(hub);
    ASSERT_TRUE(link->wait_for_connection());

    hub.setMode("delay_token", 0, 400);
    auto start = Clock::now();
    EXPECT_NO_THROW(link->send(42, 0, 0, Message(comms::kMsgWatchdogCheckIn), 4000));
    // Guards against a send that reports success before the token is there: the hub holds it back
    // for 400 ms.
    EXPECT_GE(msSince(start), 400);

    hub.setMode("no_token");
    constexpr int kTimeoutMs = 600;
    start = Clock::now();
    EXPECT_THROW(link->send(42, 0, 0, Message(comms::kMsgWatchdogCheckIn), kTimeoutMs),
                 Communication::send_timeout);
    // The bound is exact, with no slack: start is taken before the call and fractions are cut off,
    // so a send that gives up even slightly early fails here.
    EXPECT_GE(msSince(start), kTimeoutMs);
    hub.setMode("normal");
}

TEST(Communication, SentFrameCarriesTheHeaderAndAPythonReadableStringField)
{
    StandInHub hub;
    auto link = connectTo(hub);
    ASSERT_TRUE(link->wait_for_connection());
    // The name holds UTF-8 sequences of two and three bytes, so a field whose length counted
    // characters instead of bytes would not decode to the same text.
    const std::string path = "/home/user/Screenshots/Caf\xC3\xA9 \xE2\x82\xAC.png";
    Message message(comms::kMsgUploadImageComplete);
    comms::serialized_write(message, path);
    link->send(kBasinNode, 0, 1234, message, 5000);
    const QJsonArray frames = hub.waitFrames(1, comms::kMsgUploadImageComplete);
    ASSERT_EQ(frames.size(), 1);
    const QJsonObject frame = frames[0].toObject();
    EXPECT_EQ(frame.value("dest_id").toInt(), 22);
    EXPECT_EQ(frame.value("dest_port").toInt(), 0);
    EXPECT_EQ(frame.value("seq").toInt(), 1234);
    EXPECT_TRUE(frame.value("checksum_ok").toBool());
    const QJsonArray payload = frame.value("payload").toArray();
    ASSERT_EQ(payload.size(), 1);
    // The field is read by the Python decoder and not by serialized_read, so an error made alike
    // in the C++ writer and reader would still show.
    const std::vector<DecodedStringField> decoded =
        pythonDecodeStringFields({payload[0].toString().toStdString()});
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_TRUE(decoded[0].ok) << decoded[0].error;
    EXPECT_EQ(decoded[0].text, path);
}

// The completion may run before send_async has returned and its result has been stored. The
// completion therefore waits for futureKnown before it looks at the future, and the test sets that
// flag only after the assignment.
TEST(Communication, AsyncFutureIsReadyBeforeTheCompletionWhichReadsFromTheFirstField)
{
    StandInHub hub;
    auto link = connectTo(hub);
    ASSERT_TRUE(link->wait_for_connection());

    std::mutex lock;
    std::condition_variable changed;
    boost::shared_future<int> future;
    bool futureKnown = false;
    bool done = false;
    bool readyInCompletion = false;
    std::string fieldInCompletion;
    comms::CommType destination = 0;
    Message message(comms::kMsgUploadImageComplete);
    comms::serialized_write(message, std::string("/tmp/x.png"));
    std::string skipped;
    // Moves this message's read position past its only field. The completion must still read
    // /tmp/x.png, so the position of the caller's object must have no effect on the message it is
    // given.
    comms::serialized_read(message, skipped);  // the caller's read position does not travel

    future = link->send_async(
        kBasinNode, 0, 0, message,
        [&](int result, comms::CommType dest, unsigned short, const Message& sent) {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return futureKnown; });
            readyInCompletion = future.is_ready() && result == 0;
            destination = dest;
            comms::serialized_read(sent, fieldInCompletion);
            done = true;
            changed.notify_all();
        });
    {
        std::unique_lock<std::mutex> guard(lock);
        futureKnown = true;
        changed.notify_all();
        // Waiting gives the lock up, which the completion needs in order to go on. The condition
        // is checked first, so a completion that has already finished is not missed.
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return done; }));
    }
    EXPECT_TRUE(readyInCompletion);
    EXPECT_EQ(destination, kBasinNode);
    EXPECT_EQ(fieldInCompletion, "/tmp/x.png");
    EXPECT_EQ(future.get(), 0);
}

TEST(Communication, AsyncSendToAnAbsentHubFailsWithOne)
{
    StandInHub hub;
    auto link = connectTo(hub);
    ASSERT_TRUE(link->wait_for_connection());
    hub.stopListening(true);
    // Starts at a value that is neither success nor failure, so a completion that never ran cannot
    // be taken for one with a result.
    std::atomic<int> completed{-1};
    boost::shared_future<int> future = link->send_async(
        42, 0, 0, Message(comms::kMsgWatchdogCheckIn),
        [&](int result, comms::CommType, unsigned short, const Message&) { completed = result; });
    ASSERT_TRUE(future.timed_wait(boost::posix_time::seconds(20)));
    EXPECT_EQ(future.get(), 1);
    // The future becomes ready before the completion function is called, so the value may come a
    // little later than the result above.
    EXPECT_TRUE(waitUntil([&] { return completed.load() == 1; }));
}

// The exception is thrown after the result is settled: the future still gives 0, the text of the
// exception goes to the log, and the last send shows that the link still delivers.
TEST(Communication, FailingCompletionFunctionDoesNotStopTheLink)
{
    StandInHub hub;
    auto link = connectTo(hub);
    ASSERT_TRUE(link->wait_for_connection());
    LogRing log;
    boost::shared_future<int> future =
        link->send_async(42, 0, 0, Message(comms::kMsgWatchdogCheckIn),
                         [](int, comms::CommType, unsigned short, const Message&) {
                             throw std::runtime_error("completion broke");
                         });
    EXPECT_EQ(future.get(), 0);
    EXPECT_TRUE(log.waitFor("completion broke"));
    EXPECT_NO_THROW(link->send(42, 0, 0, Message(comms::kMsgWatchdogCheckIn), 5000));
}

// Eight threads send 15 messages each, 120 in all. In each thread i = 0, 5 and 10 are blocking
// sends and the other 12 asynchronous, so 8 * (15 - 3) = 96 completions are expected.
TEST(Communication, SendsFromManyThreadsAreAllDelivered)
{
    StandInHub hub;
    auto link = connectTo(hub);
    ASSERT_TRUE(link->wait_for_connection());
    constexpr int kThreads = 8;
    constexpr int kSends = 15;
    std::atomic<int> delivered{0};
    std::atomic<int> completions{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes t while the threads run;
        // the rest is shared by reference and lives until the threads are joined.
        threads.emplace_back([&, t] {
            std::vector<boost::shared_future<int>> futures;
            for (int i = 0; i < kSends; ++i) {
                Message message(comms::kMsgUploadImageComplete);
                comms::serialized_write(
                    message, "/tmp/" + std::to_string(t) + "-" + std::to_string(i) + ".png");
                if (i % 5 == 0) {
                    // An exception leaving a thread's function would end the whole program. A
                    // failed send is dropped here and shows as a missing count in delivered.
                    try {
                        link->send(kBasinNode, 0, static_cast<unsigned int>(t * 100 + i), message,
                                   20000);
                        ++delivered;
                    } catch (const std::exception&) {
                    }
                    continue;
                }
                // The sequence t * 100 + i is different for each message, as i stays below 100.
                futures.push_back(link->send_async(
                    kBasinNode, 0, static_cast<unsigned int>(t * 100 + i), message,
                    [&](int, comms::CommType, unsigned short, const Message&) { ++completions; }));
            }
            for (auto& future : futures)
                delivered += future.get() == 0 ? 1 : 0;
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(delivered.load(), kThreads * kSends);
    // Joining the threads waits for the futures but not for the completion functions, which may
    // still be running.
    EXPECT_TRUE(waitUntil([&] { return completions.load() == kThreads * (kSends - kSends / 5); }));
    EXPECT_EQ(hub.waitFrames(kThreads * kSends, comms::kMsgUploadImageComplete, 0, 10000).size(),
              kThreads * kSends);
}

// ---- receiving ------------------------------------------------------------------------

TEST(Communication, ReceivedMessagesReachTheCallbackWithSenderPortAndSequence)
{
    StandInHub hub;
    Inbox inbox;
    auto link = connectTo(hub, inbox.callback());
    ASSERT_TRUE(link->wait_for_connection());
    const QJsonObject reply =
        injectTo(hub, link->local_port(), 306,
                 QJsonArray{QJsonObject{{"string", "red"}}, QJsonObject{{"u16", 7}}}, 21, 4321, 99);
    EXPECT_EQ(reply.value("token").toInt(-1), 0);
    // Read without a wait: the test relies on the callback having run by the time the hub reports
    // the token.
    const auto entries = inbox.all();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].sender, 21u);
    EXPECT_EQ(entries[0].port, 4321);
    EXPECT_EQ(entries[0].sequence, 99u);
    EXPECT_EQ(entries[0].type, 306);
    ASSERT_EQ(entries[0].fields.size(), 2u);
    EXPECT_EQ(entries[0].fields[0], pythonStringFields({"red"})[0]);
    EXPECT_EQ(entries[0].fields[1], "0700");
}

// A message whose payload does not fit the types registered for it, or whose header does not have
// the right number of parts.
struct MalformedCase {
    const char* name;
    int type;
    QJsonArray payload;
    std::vector<std::string> headerParts;  // replaces the header when not empty
};

void PrintTo(const MalformedCase& c, std::ostream* os)
{
    *os << c.name;
}

class MalformedPayload : public ::testing::TestWithParam<MalformedCase> {};

// The dispatcher of the screenshot program's types behind the link.
struct ProgramHandlers {
    // The types given to register_handler decide what a payload must hold: 306 needs two strings,
    // 47 one int. Type 10 arrives through a signal instead. The handlers keep a pointer to this
    // object, so it must stay in place while messages can come in.
    explicit ProgramHandlers(comms::MessageDispatch& dispatch)
    {
        dispatch.register_handler<comms::kMsgSetLogEncryptMode, int>(
            comms::detail::bind_mem_fn_helper(this, &ProgramHandlers::onMode));
        dispatch.register_handler<comms::kMsgScreenshotSettings, std::string, std::string>(
            comms::detail::bind_mem_fn_helper(this, &ProgramHandlers::onSettings));
        dispatch.register_handler<comms::kMsgSystemStateDump, Basin::DumpDetail>(
            comms::detail::bind_mem_fn_helper(this, &ProgramHandlers::onDump));
        dispatch.sig_notice_10.connect(
            [this](comms::CommType, unsigned short) { record("notice"); });
    }
    void onMode(comms::CommType, comms::CommId, std::uint32_t, int mode)
    {
        record("mode " + std::to_string(mode));
    }
    void onSettings(comms::CommType, comms::CommId, std::uint32_t, std::string colour,
                    std::string tool)
    {
        record("settings " + colour + " " + tool);
    }
    void onDump(comms::CommType, comms::CommId, std::uint32_t, Basin::DumpDetail detail)
    {
        record("dump " + std::to_string(detail));
    }
    // All handlers write to one list under the lock, so the order of calls is kept and a test can
    // read it while the link is running.
    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(call);
    }
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
    std::mutex lock;
    std::vector<std::string> calls;
};

TEST_P(MalformedPayload, IsDroppedAndLoggedAndTheNextGoodMessageIsHandled)
{
    const MalformedCase& c = GetParam();
    StandInHub hub;
    // Destruction runs in the reverse order of declaration: the link goes first, so no message can
    // reach the dispatcher or the handlers once they are being destroyed.
    comms::MessageDispatch dispatch;
    ProgramHandlers handlers(dispatch);
    auto link = connectTo(hub, dispatch.callback());
    ASSERT_TRUE(link->wait_for_connection());
    // Made before the message is injected, so that the log line about the drop cannot be missed.
    LogRing log;

    QJsonObject request{
        {"port", link->local_port()}, {"type", c.type}, {"dest_id", 30}, {"payload", c.payload}};
    if (!c.headerParts.empty()) {
        QJsonArray parts;
        for (const std::string& part : c.headerParts)
            parts.append(QString::fromStdString(part));
        request.insert("header_parts", parts);
    }
    // The frame arrived: it is answered with token 0 and nothing is called.
    EXPECT_EQ(hub.inject(request).value("token").toInt(-1), 0);
    EXPECT_TRUE(handlers.all().empty());
    // A frame with a wrong header never reaches the dispatcher, so the dispatcher's line naming
    // the message type is expected only for faulty payloads.
    if (c.headerParts.empty()) {
        EXPECT_TRUE(log.waitFor("Message of type " + std::to_string(c.type)));
    }

    EXPECT_EQ(injectTo(hub, link->local_port(), 47, QJsonArray{QJsonObject{{"i32", 2}}})
                  .value("token")
                  .toInt(-1),
              0);
    // Comparing the whole list also shows that the malformed message caused no late call: only the
    // good message with the value 2 is there.
    EXPECT_EQ(handlers.all(), (std::vector<std::string>{"mode 2"}));
    // The hub link itself goes on too.
    EXPECT_NO_THROW(link->send(42, 0, 0, Message(comms::kMsgWatchdogCheckIn), 5000));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedPayload,
    ::testing::Values(
        MalformedCase{"modeOfTwoBytes", 47, QJsonArray{QJsonObject{{"hex", "0200"}}}, {}},
        MalformedCase{"modeMissing", 47, QJsonArray{}, {}},
        MalformedCase{"modeAsString", 47, QJsonArray{QJsonObject{{"string", "2"}}}, {}},
        MalformedCase{"dumpOfOneByte", 400, QJsonArray{QJsonObject{{"hex", "01"}}}, {}},
        MalformedCase{"settingsWithOneString", 306, QJsonArray{QJsonObject{{"string", "red"}}}, {}},
        MalformedCase{"settingsWithBadChecksum",
                      306,
                      QJsonArray{QJsonObject{{"hex", "03000000616278335de166"}},
                                 QJsonObject{{"string", "arrow"}}},
                      {}},
        MalformedCase{"settingsWithHugeLength",
                      306,
                      QJsonArray{QJsonObject{{"hex", "f0ffffff616263c617d2c3"}},
                                 QJsonObject{{"string", "arrow"}}},
                      {}},
        MalformedCase{"settingsOfThreeBytes",
                      306,
                      QJsonArray{QJsonObject{{"hex", "030000"}}, QJsonObject{{"string", "arrow"}}},
                      {}},
        MalformedCase{"shortNotice", 10, QJsonArray{QJsonObject{{"u32", 22}}}, {}},
        // A header of six parts: the hub client drops it before any callback.
        MalformedCase{"headerOfSixParts",
                      47,
                      QJsonArray{},
                      {"1e000000", "0000", "16000000", "0000", "2f000000", "01000000"}}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) {
        // GoogleTest makes the name part of the test's name and accepts only letters, digits and
        // underscores, hence the joined words in the table.
        return std::string(info.param.name);
    });

// ---- presence search ------------------------------------------------------------------

TEST(Communication, FindPeerPingsThroughTheHubAndReturnsTheAnsweringPort)
{
    StandInHub hub;
    auto screenshot = connectTo(hub);
    // The second link has a listener and a node id of its own on the same hub, so the ping has
    // someone to answer it.
    auto basin = connectTo(hub, {}, kBasinNode, "Basin");
    ASSERT_TRUE(screenshot->wait_for_connection());
    ASSERT_TRUE(basin->wait_for_connection());
    // Port 0 asks for the node at any port. The result is the port the answer named, and 0 would
    // mean that none came.
    EXPECT_EQ(screenshot->find_peer(kBasinNode, 0, 5000), basin->local_port());
    EXPECT_TRUE(screenshot->is_peer_present(kBasinNode, basin->local_port(), 5000));
    // Nobody answers for node 99.
    const auto start = Clock::now();
    // Without an answer the search lasts its whole 300 ms; the check below allows 10 ms of slack.
    EXPECT_FALSE(screenshot->is_peer_present(99, 0, 300));
    EXPECT_GE(msSince(start), 290);
}

// Type 7 is the answer to a ping. One from node 1 satisfies a search for node 77, and two searches
// in a row succeed on the single answer injected, so finding it does not remove it from the list.
TEST(Communication, AnAnswerFromNodeOneMatchesAnyNodeHoweverOld)
{
    StandInHub hub;
    auto link = connectTo(hub);
    ASSERT_TRUE(link->wait_for_connection());
    ASSERT_EQ(injectTo(hub, link->local_port(), 7, {}, 1, 4321).value("token").toInt(-1), 0);
    EXPECT_EQ(link->find_peer(77, 0, 2000), 4321);
    EXPECT_EQ(link->find_peer(77, 4321, 2000), 4321);
    EXPECT_EQ(link->find_peer(77, 1111, 200), 0);  // the port must match when one is asked for
}

TEST(Communication, FindPeerDropsOldNonMatchingAnswersAndKeepsYoungOnes)
{
    StandInHub hub;
    comms::CommunicationOptions options = fastOptions();
    // The answer from node 50 is 300 ms old when the search starts, twice this limit, and is
    // dropped. The one from node 51 has just come in and stays, although it does not match node 22
    // either.
    options.peerMaxAgeMs = 150;
    auto link = connectTo(hub, {}, kScreenshotNode, "Screenshot", options);
    ASSERT_TRUE(link->wait_for_connection());
    ASSERT_EQ(injectTo(hub, link->local_port(), 7, {}, 50, 5000).value("token").toInt(-1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(injectTo(hub, link->local_port(), 7, {}, 51, 5001).value("token").toInt(-1), 0);
    EXPECT_EQ(link->find_peer(kBasinNode, 0, 200), 0);
    const auto peers = link->peers();
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers[0].node, 51u);
    EXPECT_EQ(peers[0].port, 5001);
}

// Six answers go into a list of four. The two oldest fall out, leaving sequences 3 to 6 in order,
// so entry i carries i + 3.
TEST(Communication, PeerListKeepsOnlyTheNewestAnswers)
{
    StandInHub hub;
    comms::CommunicationOptions options = fastOptions();
    options.maxPeers = 4;
    auto link = connectTo(hub, {}, kScreenshotNode, "Screenshot", options);
    ASSERT_TRUE(link->wait_for_connection());
    for (unsigned int sequence = 1; sequence <= 6; ++sequence)
        ASSERT_EQ(
            injectTo(hub, link->local_port(), 7, {}, 60, 6000, sequence).value("token").toInt(-1),
            0);
    const auto peers = link->peers();
    ASSERT_EQ(peers.size(), 4u);
    for (std::size_t i = 0; i < peers.size(); ++i)
        EXPECT_EQ(peers[i].sequence, i + 3);
}

// An undeliverable ping can bring no answer, so the search must end with the failed delivery and
// not use up its 10 seconds.
TEST(Communication, FindPeerReturnsAtOnceWhenThePingCannotBeDelivered)
{
    StandInHub hub;
    auto link = connectTo(hub);
    ASSERT_TRUE(link->wait_for_connection());
    hub.stopListening(true);
    const auto start = Clock::now();
    EXPECT_EQ(link->find_peer(kBasinNode, 0, 10000), 0);
    EXPECT_LT(msSince(start), 8000);
}

// ---- unregistration -------------------------------------------------------------------

TEST(Communication, DestructionUnregistersFromTheHub)
{
    StandInHub hub;
    {
        auto link = connectTo(hub);
        ASSERT_TRUE(link->wait_for_connection());
    }
    // Read without a wait: the destructor returns only after the unregistration has reached the
    // hub.
    const QJsonArray frames = hub.frames(comms::kMsgUnregister);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].toObject().value("src_id").toInt(), 30);
    EXPECT_EQ(frames[0].toObject().value("dest_id").toInt(), 3);
    // The hub keeps the node in its list and only marks it as no longer registered.
    const QJsonArray nodes = hub.nodes();
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_FALSE(nodes[0].toObject().value("registered").toBool());
}

TEST(Communication, DestructionWaitsAboutASecondAtMostForAHubThatDoesNotConfirm)
{
    StandInHub hub;
    auto link = connectTo(hub);
    ASSERT_TRUE(link->wait_for_connection());
    // Set after the registration, so that only the unregistration goes unanswered.
    hub.setMode("no_token");
    const auto start = Clock::now();
    link.reset();
    // The bound lies below the token time-out of 3000 ms, so a destructor that waited for the
    // transport to give up would fail here.
    EXPECT_LT(msSince(start), 2500);
    hub.setMode("normal");
}

// Destruction settles open sends instead of leaving them: whoever holds the future gets 1, while
// the completion function is not called, since what it refers to may be gone by then.
TEST(Communication, SendsStillUnderWayAtDestructionReportNotDelivered)
{
    StandInHub hub;
    auto link = connectTo(hub);
    ASSERT_TRUE(link->wait_for_connection());
    hub.setMode("no_token");
    std::atomic<bool> called{false};
    boost::shared_future<int> future = link->send_async(
        kBasinNode, 0, 0, Message(comms::kMsgWatchdogCheckIn),
        [&](int, comms::CommType, unsigned short, const Message&) { called = true; });
    // Giving up on the blocking send leaves its delivery open, so destruction meets this one as
    // well as the asynchronous send.
    EXPECT_THROW(link->send(kBasinNode, 0, 0, Message(comms::kMsgWatchdogCheckIn), 50),
                 Communication::send_timeout);
    link.reset();
    // The future must be ready as soon as the destructor has returned, so get() below cannot
    // block.
    ASSERT_TRUE(future.is_ready());
    EXPECT_EQ(future.get(), 1);
    EXPECT_FALSE(called.load());
    hub.setMode("normal");
}
