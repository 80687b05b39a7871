// The hub registration client against the stand-in hub: registration and its repeats,
// pings, the program's messages, unregistration, and hostile peers on the listener.

#include "comms/HubClient.h"
#include "comms/LittleEndian.h"
#include "comms/MessageContainer.h"
#include "comms/TransportTestSupport.h"
#include "support/LogRing.h"
#include "support/StandInHub.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

using tqtest::LogRing;
using tqtest::StandInHub;

using comms::MessagePtr;

namespace {

// One message as the callback saw it. The payload parts are copied into strings, so a record stays
// usable after the callback has returned.
struct Received {
    comms::CommType sourceId;
    comms::CommId sourcePort;
    std::uint32_t type;
    std::uint32_t sequence;
    std::vector<std::string> payload;
};

// Records what the hub client hands up.
struct Node {
    // Guards received, which callback appends to while the test reads it through all().
    std::mutex lock;
    std::vector<Received> received;

    static std::uint32_t callback(comms::CommType sourceId, comms::CommId sourcePort,
                                  std::uint32_t type, std::uint32_t sequence, message_s* payload,
                                  void* user)
    {
        auto* self = static_cast<Node*>(user);
        Received r{sourceId, sourcePort, type, sequence, {}};
        std::uint32_t length = 0;
        const std::uint8_t* data = nullptr;
        // message_next_part returns 0 while it still finds a part and moves on by itself, so this
        // loop copies the parts in order. It runs before the lock is taken, which keeps the locked
        // section down to the push_back.
        while (message_next_part(payload, &length, &data) == 0)
            r.payload.emplace_back(reinterpret_cast<const char*>(data), length);
        std::lock_guard<std::mutex> guard(self->lock);
        self->received.push_back(r);
        return 0;
    }

    // Returns a snapshot, so the caller can walk it without holding the lock. The list only grows,
    // so calling all().back() after a separate all().empty() check is fine.
    std::vector<Received> all()
    {
        std::lock_guard<std::mutex> guard(lock);
        return received;
    }
};

// Half-second time-outs, so that a peer that fails or stalls shows up within the waits of these
// tests. A test that needs a slower hub raises the value it depends on.
comms::HubClientOptions fastOptions()
{
    comms::HubClientOptions options;
    options.transport.connectTimeoutMs = 500;
    options.transport.sendTimeoutMs = 500;
    options.transport.tokenTimeoutMs = 500;
    options.transport.incomingTimeoutMs = 500;
    return options;
}

// A registered node 30 "Screenshot" that unregisters when it goes.
struct ScopedHubClient {
    hub_client_s* hub = nullptr;
    // The 0 after the node id leaves the choice of listening port open; tests read the real one
    // with hub_get_local_port. A failed registration is only recorded by the EXPECT and leaves hub
    // null, so the test body still runs.
    ScopedHubClient(std::uint16_t hubPort, Node* node,
                    const comms::HubClientOptions& options = fastOptions())
    {
        int error = -1;
        hub = hub_register(hubPort, 30, 0, "Screenshot", Node::callback, node, &error, options);
        EXPECT_EQ(error, 0);
    }
    // hub_unregister gets the address of the pointer because it sets it to null.
    // UnregistersAtTheEnd has already unregistered by the time it gets here, so a null client has
    // to be accepted.
    ~ScopedHubClient() { hub_unregister(&hub); }
};

std::string hexOf(const std::string& bytes)
{
    return toHex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Decodes a hex field of a recorded frame. The result is a byte string that may contain zeros, so
// compare it by its full length.
std::string fromHexString(const QJsonValue& value)
{
    const Bytes bytes = fromHex(value.toString().toStdString());
    return std::string(bytes.begin(), bytes.end());
}

// The hub's own count of registrations for node 30, or 0 when the hub does not list that node.
int registeredCount(StandInHub& hub)
{
    for (const QJsonValue& node : hub.nodes())
        if (node.toObject().value("node").toInt() == 30)
            return node.toObject().value("registrations").toInt();
    return 0;
}

// Collects send completions in parallel vectors: index i describes the same completion in each of
// them, so they must be appended to together under the lock.
struct HubSends {
    std::mutex lock;
    std::vector<int> statuses;
    std::vector<std::uint32_t> types;
    std::vector<std::uint32_t> sequences;
    std::vector<comms::CommType> destinations;
    std::vector<std::size_t> payloadParts;

    static void done(int status, comms::CommType destId, comms::CommId, std::uint32_t type,
                     std::uint32_t sequence, message_s* payload, void* user)
    {
        auto* self = static_cast<HubSends*>(user);
        std::size_t parts = 0;
        // Null outputs skip over a part without returning it, which is enough for counting. A
        // message without payload gives 0.
        while (message_next_part(payload, nullptr, nullptr) == 0)
            ++parts;
        std::lock_guard<std::mutex> guard(self->lock);
        self->statuses.push_back(status);
        self->types.push_back(type);
        self->sequences.push_back(sequence);
        self->destinations.push_back(destId);
        self->payloadParts.push_back(parts);
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return statuses.size();
    }
};

}  // namespace

// ---- registration -------------------------------------------------------------------------

TEST(HubRegistration, RegistersAtOnceWithTheSevenPartHeaderAndRepeats)
{
    StandInHub hub;
    // The node is declared before the client that holds a pointer to it, so it is destroyed after
    // the client has unregistered and can still take late callbacks. The other tests keep this
    // order.
    Node node;
    comms::HubClientOptions options = fastOptions();
    options.reregisterIntervalMs = 200;
    const auto start = std::chrono::steady_clock::now();
    ScopedHubClient client(hub.port(), &node, options);
    ASSERT_NE(client.hub, nullptr);

    const QJsonArray first = hub.waitFrames(1, comms::kMessageTypeRegister, 0, 2000);
    ASSERT_EQ(first.size(), 1);
    const QJsonObject frame = first[0].toObject();
    // The hub's time stamp is compared with steady_clock's time since its epoch, so both sides
    // have to read the same monotonic clock.
    const double sinceStart = frame.value("t").toDouble() -
                              std::chrono::duration<double>(start.time_since_epoch()).count();
    EXPECT_LT(sinceStart, 1.0);  // sent at start, not after an interval

    // A frame takes 8 bytes plus 4 per part plus the parts themselves. The seven header parts are
    // 4, 2, 4, 2, 4, 4 and 4 bytes, 24 together, and the name field is 20: 8 + 4 * 8 + 24 + 20 =
    // 84 bytes, or 168 hex digits.
    EXPECT_EQ(frame.value("hex").toString().size(), 2 * 84);
    EXPECT_EQ(frame.value("parts").toArray().size(), 8);
    EXPECT_EQ(frame.value("dest_id").toInt(), 3);
    EXPECT_EQ(frame.value("dest_port").toInt(), 0);
    EXPECT_EQ(frame.value("src_id").toInt(), 30);
    EXPECT_EQ(frame.value("src_port").toInt(), hub_get_local_port(client.hub));
    EXPECT_EQ(frame.value("parts").toArray()[6].toString(), "0ac5f9cc");
    EXPECT_TRUE(frame.value("checksum_ok").toBool());
    EXPECT_EQ(frame.value("name").toString(), "Screenshot");
    // The name is padded with zero bytes to 20. The explicit length is needed, since a string
    // built from the literal alone would end at the first zero.
    EXPECT_EQ(frame.value("payload").toArray()[0].toString().toStdString(),
              hexOf(std::string("Screenshot\0\0\0\0\0\0\0\0\0\0", 20)));

    ASSERT_TRUE(waitUntil([&] { return hub_get_state(client.hub) == comms::kHubRegistered; }));
    const QJsonArray repeats = hub.waitFrames(3, comms::kMessageTypeRegister, 0, 5000);
    ASSERT_EQ(repeats.size(), 3);
    for (int i = 1; i < 3; ++i) {
        const double gap = repeats[i].toObject().value("t").toDouble() -
                           repeats[i - 1].toObject().value("t").toDouble();
        // The interval is 200 ms; the bound leaves 10 ms of slack for timing. There is no upper
        // bound, so a slow machine does not fail the test.
        EXPECT_GE(gap, 0.19);
    }
    // A fresh sequence number each time.
    EXPECT_NE(repeats[0].toObject().value("seq"), repeats[1].toObject().value("seq"));
}

// The name field has a fixed width of 20 bytes. A longer name fills it completely, with no
// terminating zero, and the frame stays at 84 bytes.
TEST(HubRegistration, NameOfTwentyCharactersOrMoreIsCutAtTwenty)
{
    StandInHub hub;
    Node node;
    int error = -1;
    hub_client_s* client = hub_register(hub.port(), 31, 0, "AVeryLongNodeNameOfTwentySixCh",
                                        Node::callback, &node, &error, fastOptions());
    ASSERT_NE(client, nullptr);
    const QJsonArray frames = hub.waitFrames(1, comms::kMessageTypeRegister);
    // Unregisters before the assertions below, because a failing ASSERT returns from the test at
    // once and would leave the client running with a pointer to the local node.
    hub_unregister(&client);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(fromHexString(frames[0].toObject().value("payload").toArray()[0]),
              "AVeryLongNodeNameOfT");
    EXPECT_EQ(frames[0].toObject().value("hex").toString().size(), 2 * 84);
}

// The hub receives the registrations but fails their token, so the attempts can be counted on its
// side while the client sees failures. The gap is checked from 45 ms, 5 ms under the retry delay,
// up to a generous 2 s.
TEST(HubRegistration, FailedRegistrationIsRetriedAfterFiftyMilliseconds)
{
    StandInHub hub;
    hub.setMode("fail_token", 1);
    Node node;
    ScopedHubClient client(hub.port(), &node);
    ASSERT_TRUE(
        waitUntil([&] { return hub_get_state(client.hub) == comms::kHubRegistrationFailed; }));
    const QJsonArray attempts = hub.waitFrames(3, comms::kMessageTypeRegister);
    ASSERT_EQ(attempts.size(), 3);
    for (int i = 1; i < 3; ++i) {
        const double gap = attempts[i].toObject().value("t").toDouble() -
                           attempts[i - 1].toObject().value("t").toDouble();
        EXPECT_GE(gap, 0.045);
        EXPECT_LT(gap, 2.0);
    }
    // Nothing is restarted here: the client's own next retry has to succeed.
    hub.setMode("normal");
    EXPECT_TRUE(waitUntil([&] { return hub_get_state(client.hub) == comms::kHubRegistered; }));
}

TEST(HubRegistration, HubThatStartsLateIsFound)
{
    // The hub has its port from the start but does not listen on it, so the client can be given
    // the port of a hub that is not there yet.
    StandInHub hub(StandInHub::Options{false, 0});
    Node node;
    ScopedHubClient client(hub.port(), &node);
    ASSERT_TRUE(
        waitUntil([&] { return hub_get_state(client.hub) == comms::kHubRegistrationFailed; }));
    // Long enough for several 50 ms retries to fail, after which the state must still be the
    // failed one.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(hub_get_state(client.hub), comms::kHubRegistrationFailed);
    hub.listen();
    EXPECT_TRUE(
        waitUntil([&] { return hub_get_state(client.hub) == comms::kHubRegistered; }, 10000));
    EXPECT_GE(registeredCount(hub), 1);
}

TEST(HubRegistration, UnregistersAtTheEnd)
{
    StandInHub hub;
    Node node;
    auto client = std::make_unique<ScopedHubClient>(hub.port(), &node);
    ASSERT_TRUE(waitUntil([&] { return hub_get_state(client->hub) == comms::kHubRegistered; }));
    // Created only after the registration, so that the log lines checked below come from the
    // unregistration.
    LogRing log;
    hub_unregister(&client->hub);
    EXPECT_EQ(client->hub, nullptr);
    const QJsonArray unregistrations = hub.frames(comms::kMessageTypeUnregister);
    ASSERT_EQ(unregistrations.size(), 1);
    // Header only: 8 + 4 * 7 + 24 = 60 bytes. With no payload the checksum field is 0, which is
    // also the CRC-32 of no bytes.
    EXPECT_EQ(unregistrations[0].toObject().value("hex").toString().size(), 2 * 60);
    EXPECT_EQ(unregistrations[0].toObject().value("dest_id").toInt(), 3);
    EXPECT_EQ(unregistrations[0].toObject().value("checksum").toInt(), 0);
    EXPECT_TRUE(log.contains(" ------------- UNregistering with hub ------------------"));
    EXPECT_TRUE(log.contains(" ------------- Unregistered callback ------------------"));
    ASSERT_EQ(hub.nodes().size(), 1);
    EXPECT_FALSE(hub.nodes()[0].toObject().value("registered").toBool());
}

// The unregistration is waited for about one second at most, however the hub behaves.
TEST(HubRegistration, UnregisterWaitsAtMostAboutOneSecond)
{
    struct Case {
        const char* name;
        bool listening;
        const char* mode;
    };
    const Case cases[] = {{"absent hub", false, "normal"},
                          {"hub that never answers", true, "no_token"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandInHub hub(StandInHub::Options{c.listening, 0});
        Node node;
        comms::HubClientOptions options = fastOptions();
        // Far longer than the test allows, so the transport's token time-out cannot be what ends
        // the wait; the limit has to come from hub_unregister itself.
        options.transport.tokenTimeoutMs = 60000;
        int error = -1;
        hub_client_s* client =
            hub_register(hub.port(), 30, 0, "Screenshot", Node::callback, &node, &error, options);
        ASSERT_NE(client, nullptr);
        if (c.listening) {
            // The mode changes only once the registration has reached the hub. Set earlier, it
            // would hold up the registration and not just the unregistration.
            hub.waitFrames(1, comms::kMessageTypeRegister);
            hub.setMode(c.mode);
        }
        const auto start = std::chrono::steady_clock::now();
        hub_unregister(&client);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(client, nullptr);
        EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
        if (c.listening) {
            // The lower bound shows that the client really waited for the silent hub. An absent
            // hub gets no such bound, as a refused connection may end the wait early.
            EXPECT_GE(elapsed, std::chrono::milliseconds(900));
        }
    }
}

namespace {

// Index of the unregistration among the hub's frames; no registration may follow it.
void expectNoRegistrationAfterTheUnregistration(StandInHub& hub)
{
    // Without a type, frames() gives the frames of all types, so positions in this list can be
    // compared across types. The assertion below returns only from this helper, not from the
    // calling test.
    const QJsonArray frames = hub.frames();
    int unregisterAt = -1;
    for (int i = 0; i < frames.size(); ++i)
        if (frames[i].toObject().value("type").toInt() ==
            static_cast<int>(comms::kMessageTypeUnregister))
            unregisterAt = i;
    ASSERT_GE(unregisterAt, 0);
    for (int i = unregisterAt + 1; i < frames.size(); ++i)
        EXPECT_NE(frames[i].toObject().value("type").toInt(),
                  static_cast<int>(comms::kMessageTypeRegister));
}

}  // namespace

// The repeat is due 200 ms after the registration, while the hub holds back the unregistration's
// token for 600 ms, so it falls due in the middle of the wait. The token time-out is raised to
// 5000 ms because the usual 500 ms would expire before the token arrives.
TEST(HubRegistration, RepeatFallingDueDuringTheUnregistrationIsNotSent)
{
    StandInHub hub;
    Node node;
    comms::HubClientOptions options = fastOptions();
    options.reregisterIntervalMs = 200;
    options.transport.tokenTimeoutMs = 5000;
    int error = -1;
    hub_client_s* client =
        hub_register(hub.port(), 30, 0, "Screenshot", Node::callback, &node, &error, options);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(waitUntil([&] { return hub_get_state(client) == comms::kHubRegistered; }));
    // The unregistration waits for the hub's token while the repeat falls due.
    hub.setMode("delay_token", 0, 600);
    hub_unregister(&client);
    // Longer than the 200 ms interval, so a repeat that was merely put off would still reach the
    // hub before the count is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(hub.frames(comms::kMessageTypeRegister).size(), 1);
    expectNoRegistrationAfterTheUnregistration(hub);
}

// Here the first registration is still waiting for its token, delayed by 300 ms, when the client
// starts to unregister. Its completion therefore falls into the unregistration and must not
// schedule the next one.
TEST(HubRegistration, RegistrationCompletingDuringTheUnregistrationSchedulesNothing)
{
    StandInHub hub;
    hub.setMode("delay_token", 0, 300);
    Node node;
    comms::HubClientOptions options = fastOptions();
    // Both delays are 20 ms, so whether the registration ends in success or failure, a wrongly
    // scheduled repeat would show up within the 300 ms sleep below.
    options.reregisterIntervalMs = 20;
    options.reregisterAfterFailureMs = 20;
    options.transport.tokenTimeoutMs = 5000;
    int error = -1;
    hub_client_s* client =
        hub_register(hub.port(), 30, 0, "Screenshot", Node::callback, &node, &error, options);
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(hub.waitFrames(1, comms::kMessageTypeRegister).size(), 1);
    hub_unregister(&client);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(hub.frames(comms::kMessageTypeRegister).size(), 1);
    expectNoRegistrationAfterTheUnregistration(hub);
}

// The second client asks for the port the first one is already listening on. The failure is
// reported directly by hub_register, as a null client and error 1, so there is nothing to
// unregister.
TEST(HubRegistration, TransportThatCannotListenFailsTheRegistration)
{
    StandInHub hub;
    Node node;
    ScopedHubClient first(hub.port(), &node);
    int error = -1;
    hub_client_s* second = hub_register(hub.port(), 31, hub_get_local_port(first.hub), "Other",
                                        Node::callback, &node, &error, fastOptions());
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(error, 1);
}

// ---- receiving ----------------------------------------------------------------------------

TEST(HubReceiving, PingsForThisNodeAreAnsweredAndAllArePassedUp)
{
    StandInHub hub;
    Node node;
    ScopedHubClient client(hub.port(), &node);
    ASSERT_TRUE(waitUntil([&] { return hub_get_state(client.hub) == comms::kHubRegistered; }));
    const int ownPort = hub_get_local_port(client.hub);

    struct Case {
        int destId;
        int destPort;
        bool answered;
    };
    // A ping counts as meant for this node if either the node id or the port matches: 30:4321
    // matches by id, 99:ownPort by port and 99:4321 by neither. The last one gets no answer but is
    // still passed up.
    const Case cases[] = {{30, 0, true}, {30, 4321, true}, {99, ownPort, true}, {99, 4321, false}};
    std::uint32_t sequence = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.destId) + ":" + std::to_string(c.destPort));
        ++sequence;
        // The hub keeps the frames of earlier cases, so the answer to this ping is the one at
        // index before.
        const int before = hub.frames(comms::kMessageTypePingAnswer).size();
        QJsonObject ping{
            {"port", ownPort},
            {"type", static_cast<int>(comms::kMessageTypePing)},
            {"dest_id", c.destId},
            {"dest_port", c.destPort},
            {"src_id", 3},
            {"src_port", 0},
            {"seq", static_cast<qint64>(sequence)},
            {"payload", QJsonArray{QJsonObject{{"hex", "cafe"}}, QJsonObject{{"string", "x"}}}}};
        // The default of -1 matters: toInt() alone would turn a missing token into 0 and pass for
        // success.
        EXPECT_EQ(hub.inject(ping).value("token").toInt(-1), 0);
        if (c.answered) {
            const QJsonArray answers = hub.waitFrames(before + 1, comms::kMessageTypePingAnswer);
            ASSERT_EQ(answers.size(), before + 1);
            const QJsonObject answer = answers[before].toObject();
            // The answer carries the ping's sequence number and payload and goes back to its
            // source, 3:0, with node 30 as the sender.
            EXPECT_EQ(answer.value("seq").toInteger(), sequence);
            EXPECT_EQ(answer.value("dest_id").toInt(), 3);
            EXPECT_EQ(answer.value("dest_port").toInt(), 0);
            EXPECT_EQ(answer.value("src_id").toInt(), 30);
            EXPECT_EQ(answer.value("payload").toArray().size(), 2);
            EXPECT_EQ(answer.value("payload").toArray()[0].toString(), "cafe");
            EXPECT_TRUE(answer.value("checksum_ok").toBool());
        } else {
            // That no answer comes can only be checked by waiting a while and finding the count
            // unchanged.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(hub.frames(comms::kMessageTypePingAnswer).size(), before);
        }
        ASSERT_TRUE(waitUntil(
            [&] { return !node.all().empty() && node.all().back().sequence == sequence; }));
        EXPECT_EQ(node.all().back().type, comms::kMessageTypePing);
    }
}

// Pings keep coming while the node leaves: those that arrive once it is unregistering
// get no answer, and none reaches a transport that is going or gone (the sanitizer
// builds see any race or use after free here).
TEST(HubReceiving, PingsArrivingWhileTheNodeUnregistersAreLeftUnanswered)
{
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        StandInHub hub;
        Node node;
        int error = -1;
        hub_client_s* client = hub_register(hub.port(), 30, 0, "Screenshot", Node::callback, &node,
                                            &error, fastOptions());
        ASSERT_NE(client, nullptr);
        ASSERT_TRUE(waitUntil([&] { return hub_get_state(client) == comms::kHubRegistered; }));
        hub.command(
            QJsonObject{{"cmd", "flood"}, {"port", hub_get_local_port(client)}, {"dest_id", 30}});
        ASSERT_GE(hub.waitFrames(3, static_cast<int>(comms::kMessageTypePingAnswer)).size(), 3);
        hub_unregister(&client);
        EXPECT_EQ(client, nullptr);
        hub.command(QJsonObject{{"cmd", "stop_flood"}});
        EXPECT_EQ(hub.frames(static_cast<int>(comms::kMessageTypeUnregister)).size(), 1);
    }

    // A ping that surely arrives while the node is leaving: the hub never confirms the
    // unregistration, so the node stays in that state for its whole wait, and the ping
    // is sent only once the unregistration has reached the hub. Its answer, had one been
    // sent, would reach the hub within that wait; the hub records every frame it reads.
    StandInHub hub;
    Node node;
    comms::HubClientOptions options = fastOptions();
    options.unregisterWaitPolls = 200;
    options.unregisterPollMs = 10;
    int error = -1;
    hub_client_s* client =
        hub_register(hub.port(), 30, 0, "Screenshot", Node::callback, &node, &error, options);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(waitUntil([&] { return hub_get_state(client) == comms::kHubRegistered; }));
    const int ownPort = hub_get_local_port(client);
    const auto ping = [&](std::uint32_t sequence) {
        return hub.inject(QJsonObject{{"port", ownPort},
                                      {"type", static_cast<int>(comms::kMessageTypePing)},
                                      {"dest_id", 30},
                                      {"seq", static_cast<qint64>(sequence)},
                                      {"payload", QJsonArray{QJsonObject{{"u32", 5}}}}});
    };
    const auto answers = [&](std::uint32_t sequence) {
        int count = 0;
        for (const QJsonValue& frame : hub.frames(static_cast<int>(comms::kMessageTypePingAnswer)))
            count += frame.toObject().value("seq").toInteger() == sequence ? 1 : 0;
        return count;
    };
    // While registered the same ping is answered.
    ASSERT_EQ(ping(901).value("token").toInt(-1), 0);
    ASSERT_EQ(hub.waitFrames(1, static_cast<int>(comms::kMessageTypePingAnswer)).size(), 1);
    EXPECT_EQ(answers(901), 1);

    hub.setMode("no_token");
    std::thread leaving([&] { hub_unregister(&client); });
    const bool unregistering =
        hub.waitFrames(1, static_cast<int>(comms::kMessageTypeUnregister)).size() == 1;
    const int token = unregistering ? ping(902).value("token").toInt(-1) : -1;
    leaving.join();
    ASSERT_TRUE(unregistering);
    EXPECT_EQ(token, 0);
    // The ping reached the node's callback, and no answer went out for it.
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<Received> all = node.all();
        return std::any_of(all.begin(), all.end(),
                           [](const Received& r) { return r.sequence == 902; });
    }));
    EXPECT_EQ(answers(902), 0);
}

TEST(HubReceiving, MessagesOfThisProgramReachTheCallbackWithoutTheirHeader)
{
    StandInHub hub;
    Node node;
    ScopedHubClient client(hub.port(), &node);
    const int ownPort = hub_get_local_port(client.hub);
    const QJsonArray noPayload;
    const QJsonArray mode{QJsonObject{{"i32", 2}}};
    const QJsonArray settings{QJsonObject{{"string", "C:\\Screens"}},
                              QJsonObject{{"string", "ünï"}}};
    const QJsonArray dump{QJsonObject{{"u32", 1}}};
    const std::pair<int, QJsonArray> cases[] = {
        {1, noPayload}, {47, mode}, {306, settings}, {400, dump}};
    std::uint32_t sequence = 500;
    for (const auto& [type, payload] : cases) {
        SCOPED_TRACE(type);
        ++sequence;
        QJsonObject message{{"port", ownPort},   {"type", type},
                            {"dest_id", 30},     {"src_id", 21},
                            {"src_port", 777},   {"seq", static_cast<qint64>(sequence)},
                            {"payload", payload}};
        // The client is not waited for to be registered: its listener takes messages as soon as
        // hub_register has returned.
        ASSERT_EQ(hub.inject(message).value("token").toInt(-1), 0);
        ASSERT_TRUE(waitUntil(
            [&] { return !node.all().empty() && node.all().back().sequence == sequence; }));
        const Received got = node.all().back();
        EXPECT_EQ(got.type, static_cast<std::uint32_t>(type));
        EXPECT_EQ(got.sourceId, 21u);
        EXPECT_EQ(got.sourcePort, 777);
        EXPECT_EQ(got.payload.size(), static_cast<std::size_t>(payload.size()));
    }
    // A string field: u32 length, the bytes, CRC-32 of both.
    const Received settingsMessage = node.all()[2];
    ASSERT_EQ(settingsMessage.payload.size(), 2u);
    // The ten characters follow the 4-byte length, so the CRC covers 4 + 10 = 14 bytes and is
    // itself stored at offset 14, low byte first.
    EXPECT_EQ(settingsMessage.payload[0].substr(4, 10), "C:\\Screens");
    EXPECT_EQ(message_crc32(settingsMessage.payload[0].data(), 14),
              comms::readU32le(
                  reinterpret_cast<const std::uint8_t*>(settingsMessage.payload[0].data()) + 14));
    // An integer field is just its four bytes, low byte first, with no length or CRC.
    EXPECT_EQ(node.all()[1].payload[0], std::string("\x02\0\0\0", 4));
}

// The client sends to its own node id through the hub, which passes the frame back to the client's
// listener. The sequence number 4242 identifies it among whatever else the node has received.
TEST(HubReceiving, FramePassedOnByTheHubReachesTheNode)
{
    StandInHub hub;
    Node node;
    ScopedHubClient client(hub.port(), &node);
    ASSERT_TRUE(waitUntil([&] { return hub_get_state(client.hub) == comms::kHubRegistered; }));
    HubSends sends;
    MessagePtr payload(message_create());
    message_add_part(payload.get(), 3, "abc");
    hub_send(client.hub, 30, 0, 306, 4242, payload.get(), HubSends::done, &sends);
    ASSERT_TRUE(waitUntil([&] {
        for (const Received& r : node.all())
            if (r.sequence == 4242)
                return true;
        return false;
    }));
    // The node can have the message before the hub has noted the outcome of forwarding it, so the
    // record is polled for and only then read.
    EXPECT_TRUE(waitUntil([&] {
        return hub.command(QJsonObject{{"cmd", "forwards"}}).value("forwards").toArray().size() ==
               1;
    }));
    EXPECT_EQ(hub.command(QJsonObject{{"cmd", "forwards"}})
                  .value("forwards")
                  .toArray()[0]
                  .toObject()
                  .value("token")
                  .toInt(-1),
              0);
}

TEST(HubReceiving, MalformedHeaderIsDroppedAndStillAccepted)
{
    StandInHub hub;
    Node node;
    ScopedHubClient client(hub.port(), &node);
    const int ownPort = hub_get_local_port(client.hub);
    // A well-formed header with parts of 4, 2, 4, 2, 4, 4 and 4 bytes. Each pass widens one of
    // them, and the number in the log is that part's position counted from 1.
    const QStringList good = {"1e000000", "0000",     "03000000", "0000",
                              "06000000", "01000000", "00000000"};
    for (int bad = 0; bad < 7; ++bad) {
        SCOPED_TRACE(bad);
        // A new ring for each pass, so that a line logged for an earlier part cannot satisfy the
        // wait.
        LogRing log;
        QStringList parts = good;
        parts[bad] += "00";  // one byte too wide
        QJsonArray header;
        for (const QString& part : parts)
            header.append(part);
        QJsonObject message{{"port", ownPort}, {"header_parts", header}};
        // Token 0 means the transport took the frame. The header is judged only afterwards, so the
        // sender does not learn that the message was dropped.
        EXPECT_EQ(hub.inject(message).value("token").toInt(-1), 0);
        EXPECT_TRUE(log.waitFor("ZadIdirovadovadiVir: Got invalid message! (" +
                                std::to_string(bad + 1) + ")"));
    }
    // Fewer than seven parts.
    QJsonObject shortFrame{{"port", ownPort}, {"header_parts", QJsonArray{"1e000000", "0000"}}};
    EXPECT_EQ(hub.inject(shortFrame).value("token").toInt(-1), 0);
    // Gives a wrongly delivered message time to reach the node before its list is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(node.all().empty());
    EXPECT_TRUE(hub.frames(comms::kMessageTypePingAnswer).isEmpty());
}

// ---- sending ------------------------------------------------------------------------------

TEST(HubSending, CompletionGetsTheMessageWithoutItsHeader)
{
    StandInHub hub;
    Node node;
    ScopedHubClient client(hub.port(), &node);
    HubSends sends;
    MessagePtr empty(message_create());
    hub_send(client.hub, 42, 0, 2012, 77, empty.get(), HubSends::done, &sends);
    MessagePtr path(message_create());
    message_add_part(path.get(), 4, "path");
    hub_send(client.hub, 22, 0, 410, 78, path.get(), HubSends::done, &sends);
    ASSERT_TRUE(waitUntil([&] { return sends.count() == 2; }));
    // The vectors are read directly from here on, so the lock is held to the end of the test.
    // Calling count() below this point would lock the same mutex again.
    std::lock_guard<std::mutex> guard(sends.lock);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sends.statuses[i], 0);
        // The two completions may arrive in either order, so each is recognised by its type and
        // not by its index.
        const bool checkIn = sends.types[i] == 2012;
        EXPECT_EQ(sends.sequences[i], checkIn ? 77u : 78u);
        EXPECT_EQ(sends.destinations[i], checkIn ? 42u : 22u);
        EXPECT_EQ(sends.payloadParts[i], checkIn ? 0u : 1u);
    }
    const QJsonArray checkIns = hub.frames(2012);
    ASSERT_EQ(checkIns.size(), 1);
    EXPECT_EQ(checkIns[0].toObject().value("hex").toString().size(), 2 * 60);
    const QJsonArray uploads = hub.frames(410);
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_TRUE(uploads[0].toObject().value("checksum_ok").toBool());
    EXPECT_EQ(fromHexString(uploads[0].toObject().value("payload").toArray()[0]), "path");
}

TEST(HubSending, CheckHeaderFindsTheFirstBadPartOrAChecksumMismatch)
{
    auto build = [](const std::vector<std::string>& parts) {
        MessagePtr msg(message_create());
        for (const std::string& part : parts)
            message_add_part(msg.get(), static_cast<std::uint32_t>(part.size()), part.data());
        return msg;
    };
    const std::string u32(4, '\0');
    const std::string u16(2, '\0');
    std::uint32_t destId, srcId, type, sequence;
    std::uint16_t destPort, srcPort;

    MessagePtr valid = build({"pay"});
    // The payload is added first and the header built afterwards, because the header holds a
    // checksum of the payload and goes in front of it.
    hub_build_header(valid.get(), 42u, 1u, 30u, 2u, 410u, 9u);
    EXPECT_EQ(hub_check_header(valid.get(), &destId, &destPort, &srcId, &srcPort, &type, &sequence),
              0);
    EXPECT_EQ(destId, 42u);
    EXPECT_EQ(type, 410u);
    EXPECT_EQ(sequence, 9u);

    MessagePtr badCrc = build({"pay"});
    hub_build_header(badCrc.get(), 42u, 1u, 30u, 2u, 410u, 9u);
    // Adding a part once the header is built changes the payload but not the stored checksum. The
    // seven header parts are still well formed, so the result is 8, one past the last part number.
    message_add_part(badCrc.get(), 1, "!");
    LogRing log;
    EXPECT_EQ(
        hub_check_header(badCrc.get(), &destId, &destPort, &srcId, &srcPort, &type, &sequence), 8);
    EXPECT_TRUE(log.contains("ZadIdirovadovadiVir: Got invalid crc! (8)"));

    for (int missing = 1; missing <= 7; ++missing) {
        std::vector<std::string> parts = {u32, u16, u32, u16, u32, u32, u32};
        // Keeps the parts before the missing one: for missing = 1 nothing is left, for missing = 7
        // the first six remain. The result is the number of the first part that could not be read.
        parts.resize(static_cast<std::size_t>(missing - 1));
        EXPECT_EQ(hub_check_header(build(parts).get(), &destId, &destPort, &srcId, &srcPort, &type,
                                   &sequence),
                  missing);
        // After a failure, a field whose part is absent reads as 0 and does not keep what the
        // variable held before.
        EXPECT_EQ(destId, 0u);
        EXPECT_EQ(sequence, 0u);
    }
}

// ---- hostile peers on the listener --------------------------------------------------------

class HostilePeers : public ::testing::Test {
protected:
    void SetUp() override
    {
        client = std::make_unique<ScopedHubClient>(hub.port(), &node);
        // If this fails, GoogleTest skips the test body, so the tests can rely on a registered
        // client and a valid ownPort.
        ASSERT_TRUE(waitUntil([&] { return hub_get_state(client->hub) == comms::kHubRegistered; }));
        ownPort = hub_get_local_port(client->hub);
    }

    // The node still answers the hub: a ping gets its answer. A ping that comes while every
    // connection the node holds is busy with the flood (its owner still being looked up, or a
    // frame under way) finds its connection closed, by design; the hub's next one gets in.
    void expectStillServing()
    {
        const int before = hub.frames(comms::kMessageTypePingAnswer).size();
        const bool answered = tqtest::waitUntil(
            [&] {
                const QJsonObject reply = hub.command(
                    QJsonObject{{"cmd", "ping"}, {"node", 30}, {"port", ownPort}}, 15000, true);
                return reply.value("token").toInt(-1) == 0 &&
                       hub.waitFrames(before + 1, comms::kMessageTypePingAnswer, 0, 2000).size() >
                           before;
            },
            std::chrono::seconds(30), std::chrono::milliseconds(100));
        EXPECT_TRUE(answered) << "no ping was answered";
    }

    // Members are destroyed in reverse order: the client unregisters first, while the hub it talks
    // to and the node it calls back still exist.
    StandInHub hub;
    Node node;
    std::unique_ptr<ScopedHubClient> client;
    std::uint16_t ownPort = 0;
};

TEST_F(HostilePeers, HugeLengthIsRefusedWithoutAllocating)
{
    RawClient peer(ownPort);
    // The length comes low byte first, so these four bytes announce 0xFFFFFFF0, or 4294967280
    // bytes. Nothing follows them; the listener has to close the connection on its own.
    ASSERT_TRUE(peer.send(Bytes{0xF0, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(peer.closedByPeer(3000));
    expectStillServing();
}

TEST_F(HostilePeers, SlowPeerIsDroppedWhileTheHubIsServed)
{
    RawClient slow(ownPort);
    const Bytes frame = goldenFrame("header_only");
    // Only the first five bytes of a valid frame are sent, in two steps, and the connection is
    // then left open. The receiver is thus stuck in the middle of a frame while the hub's ping
    // must still be answered.
    ASSERT_TRUE(slow.send(Bytes(frame.begin(), frame.begin() + 4)));
    // One byte a second at most; the receiver's time-out (500 ms here) ends it.
    ASSERT_TRUE(slow.send(Bytes{frame[4]}));
    expectStillServing();
    EXPECT_TRUE(slow.closedByPeer(1500));
    expectStillServing();
}

TEST_F(HostilePeers, FloodOfConnectionsDoesNotStopTheNode)
{
    // Keeps the 300 connections open on this side during the first check. A third send five stray
    // bytes, a third a frame from the golden set, and the rest send nothing. Send results are
    // ignored, as the listener may already have closed the connection.
    std::vector<std::unique_ptr<RawClient>> flood;
    for (int i = 0; i < 300; ++i) {
        flood.push_back(std::make_unique<RawClient>(ownPort));
        if (i % 3 == 0)
            flood.back()->send(Bytes{0x01, 0x02, 0x03, 0x04, 0x05});  // garbage header
        else if (i % 3 == 1)
            flood.back()->send(goldenFrame("reject_wrap_fffffffc"));
    }
    expectStillServing();
    // Closes the connections together, and the node has to cope with that as well. The two checks
    // sent one ping each, which is why at least two messages must have been passed up.
    flood.clear();
    expectStillServing();
    EXPECT_TRUE(node.all().size() >= 2);
}
