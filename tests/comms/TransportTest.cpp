// The transport: its listener and incoming connections against raw peers and the
// stand-in hub's injected frames, its outgoing side against the stand-in hub.

#include "common/chatter_lib/LogLine.h"
#include "comms/CommunicationObj.h"
#include "comms/LittleEndian.h"
#include "comms/MessageContainer.h"
#include "comms/TransportTestSupport.h"
#include "platform/process/PeerSocketOwner.h"
#include "support/BusyPort.h"
#include "support/LogRing.h"
#include "support/StandInHub.h"
#include "support/Unprivileged.h"
#include "support/UserChild.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using tqtest::LogRing;
using tqtest::StandInHub;

using comms::MessagePtr;

namespace {

// Records every message the transport delivers and answers with a set token.
struct Receiver {
    // Guards messages and threads, which the Comm thread fills while the test reads them; token
    // and throwsLeft are atomic and need no lock.
    std::mutex lock;
    std::vector<std::vector<std::string>> messages;
    std::vector<std::thread::id> threads;
    std::atomic<std::uint32_t> token{0};
    std::atomic<int> throwsLeft{0};

    // Takes the parts until message_next_part returns nonzero, stores them with the calling
    // thread's id, and then throws or returns the token. Because the message is stored first,
    // count() includes messages whose callback threw.
    static std::uint32_t callback(comms::CommunicationObj, message_s* msg, void* user)
    {
        auto* self = static_cast<Receiver*>(user);
        std::vector<std::string> parts;
        std::uint32_t length = 0;
        const std::uint8_t* data = nullptr;
        while (message_next_part(msg, &length, &data) == 0)
            parts.emplace_back(reinterpret_cast<const char*>(data), length);
        {
            std::lock_guard<std::mutex> guard(self->lock);
            self->messages.push_back(parts);
            self->threads.push_back(std::this_thread::get_id());
        }
        // fetch_sub returns the value before the subtraction: with throwsLeft at 1 the first call
        // sees 1 and throws, the second sees 0 and does not. Later calls take the counter below
        // zero, which has no effect.
        if (self->throwsLeft.fetch_sub(1) > 0)
            throw std::runtime_error("handler failed");
        return self->token;
    }

    std::size_t count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return messages.size();
    }
};

// Short limits, so that tests of time-outs end quickly. Several tests choose their pauses and
// bounds around the 300 ms for incoming frames and the 150 ms for tokens; whoever changes these
// values must adjust those tests too.
comms::TransportOptions fastOptions()
{
    comms::TransportOptions options;
    options.incomingTimeoutMs = 300;
    options.connectTimeoutMs = 500;
    options.sendTimeoutMs = 500;
    options.tokenTimeoutMs = 150;
    return options;
}

// Every repeat of a failure logged (with its count), so that a test can count attempts
// by their lines.
comms::TransportOptions everyFailureLogged()
{
    comms::TransportOptions options = fastOptions();
    options.repeatedFailureReportMs = 0;
    return options;
}

// Port 0 lets the system choose, so tests can run side by side; they ask communication_port for
// the result. A failed ASSERT in here leaves just this helper, not the test that called it.
void createComm(ScopedComm& scoped, Receiver* receiver,
                const comms::TransportOptions& options = fastOptions())
{
    ASSERT_EQ(create_communication(30, 0, &scoped.comm, Receiver::callback, receiver, options), 0);
    ASSERT_NE(scoped.comm, nullptr);
}

// msg goes out of scope on return, while the send may still be queued or waiting for its token.
// send_message must therefore have taken what it needs before it returns. The completions object,
// by contrast, is used later and has to stay alive.
void sendParts(comms::CommunicationObj comm, std::uint16_t port,
               const std::vector<std::string>& parts, Completions* completions)
{
    MessagePtr msg(message_create());
    for (const std::string& part : parts)
        message_add_part(msg.get(), static_cast<std::uint32_t>(part.size()), part.data());
    send_message(comm, msg.get(), port, Completions::done, completions);
}

// Has the Comm thread report its own id through a call with no delay, and blocks until it does.
// Calling this on the Comm thread itself would wait forever. It also shows that the thread has
// started and is running calls.
std::thread::id commThreadOf(comms::CommunicationObj comm)
{
    std::promise<std::thread::id> id;
    auto future = id.get_future();
    // call_later takes a plain function and a pointer, so the lambda cannot capture the promise
    // and gets it through this box. The box may live on the stack because future.get() waits for
    // the value.
    struct Box {
        std::promise<std::thread::id>* promise;
    } box{&id};
    call_later(
        comm, 0,
        [](void* user) { static_cast<Box*>(user)->promise->set_value(std::this_thread::get_id()); },
        &box);
    return future.get();
}

// The four bytes of a number as they stand on the wire, lowest first: 7 becomes 07 00 00 00.
// Serves for tokens and, in the header test, for a frame's total.
Bytes tokenBytes(std::uint32_t token)
{
    Bytes bytes(4);
    comms::writeU32le(bytes.data(), token);
    return bytes;
}

// A peer-ownership table that names one answer for every lookup.
class FixedOwner : public platform::PeerSocketOwner {
public:
    explicit FixedOwner(std::optional<uid_t> uid) : uid(uid) {}
    std::optional<uid_t> ownerOf(const platform::TcpEndpoint& peer,
                                 const platform::TcpEndpoint& ours) const override
    {
        // ownerOf is const and is called by the transport while the test may read the record,
        // hence the mutable members and the lock.
        std::lock_guard<std::mutex> guard(lock);
        asked.emplace_back(peer, ours);
        return uid;
    }
    std::optional<uid_t> uid;
    mutable std::mutex lock;
    mutable std::vector<std::pair<platform::TcpEndpoint, platform::TcpEndpoint>> asked;
};

// A peer-ownership table whose lookups wait until the test lets them go, as a walk of
// the kernel's tables does on a busy machine; then the caller's own user.
class SlowOwner : public platform::PeerSocketOwner {
public:
    std::optional<uid_t> ownerOf(const platform::TcpEndpoint&,
                                 const platform::TcpEndpoint&) const override
    {
        std::unique_lock<std::mutex> guard(lock);
        ++asked;
        changed.notify_all();
        // Bounded, so that a failed test still gets its comm object torn down.
        changed.wait_for(guard, std::chrono::seconds(10), [this] { return released; });
        return geteuid();
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }
    bool waitAsked(int n)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(5), [&] { return asked >= n; });
    }

private:
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    mutable int asked = 0;
    bool released = false;
};

// Holds the Comm thread in a handler of its own until released (at the latest when the
// object goes). The handler shares the state it waits on, so that it may still be on its
// way out of the wait when this object is gone.
class BusyCommThread {
public:
    explicit BusyCommThread(comms::CommunicationObj comm) : state(std::make_shared<State>())
    {
        auto shared = std::make_unique<std::shared_ptr<State>>(state);
        call_later(
            comm, 0,
            [](void* user) {
                const std::unique_ptr<std::shared_ptr<State>> held(
                    static_cast<std::shared_ptr<State>*>(user));
                (*held)->hold();
            },
            shared.release());
        std::unique_lock<std::mutex> guard(state->lock);
        state->changed.wait(guard, [this] { return state->holding; });
    }
    ~BusyCommThread() { release(); }
    BusyCommThread(const BusyCommThread&) = delete;
    BusyCommThread& operator=(const BusyCommThread&) = delete;

    void release()
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->released = true;
        state->changed.notify_all();
    }

private:
    struct State {
        void hold()
        {
            std::unique_lock<std::mutex> guard(lock);
            holding = true;
            changed.notify_all();
            changed.wait(guard, [this] { return released; });
        }

        std::mutex lock;
        std::condition_variable changed;
        bool holding = false;
        bool released = false;
    };

    std::shared_ptr<State> state;
};

// The comm object's listening socket among this process's descriptors.
int listenerDescriptor(std::uint16_t port)
{
    for (int fd = 0; fd < 4096; ++fd) {
        int listening = 0;
        socklen_t size = sizeof listening;
        sockaddr_in address{};
        socklen_t addressSize = sizeof address;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressSize) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port)
            return fd;
    }
    return -1;
}

// Connects to port as uid, sends the frame and closes at once, in a child process.
bool sendAndCloseAs(uid_t uid, std::uint16_t port, const Bytes& frame)
{
    const auto sendAndClose = [&] {
        // Only system calls: the parent has other threads.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::send(fd, frame.data(), frame.size(), 0) != static_cast<ssize_t>(frame.size()))
            return 3;
        ::close(fd);
        return 0;
    };
    return tqtest::UserChild::run(uid, sendAndClose) == std::optional<int>(0);
}

}  // namespace

// ---- creation and the listener ----------------------------------------------------------

TEST(TransportListener, ListensOnLoopbackOnlyAtASystemAssignedPort)
{
    // Locals are destroyed in reverse order, so a Receiver declared before the ScopedComm is still
    // there while the Comm shuts down. The other tests keep this order too.
    Receiver receiver;
    ScopedComm scoped;
    createComm(scoped, &receiver);
    const std::uint16_t port = communication_port(scoped.comm);
    ASSERT_NE(port, 0);
    EXPECT_EQ(communication_owner(scoped.comm), 30u);

    // The kernel's own table: one listening socket on 127.0.0.1 at that port, none on
    // another address. Sockets are told apart by their inode: the kernel writes the
    // table in pieces, and a socket that other processes' sockets come and go around
    // while it is read can appear in two of them.
    char local[32];
    // Port 8080 gives ":1F90 ". The colon and the space pin the match to a whole port column, not
    // to digits inside an address or an inode.
    std::snprintf(local, sizeof local, ":%04X ", port);
    std::set<std::string> loopback;
    std::set<std::string> other;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t at = line.find(local);
            // A row starts with six characters of slot number, so the local port's colon stands at
            // 6 + 8 = 14 in tcp and at 6 + 32 = 38 in tcp6. The limit of 40 admits both and shuts
            // out tcp6's remote port at 76. State 0A is a listening socket, whose remote port is
            // 0000 and so cannot match.
            if (at == std::string::npos || at > 40 || line.find(" 0A ") == std::string::npos)
                continue;
            // sl, local, remote, st, tx:rx, tr:when, retrnsmt, uid, timeout, inode.
            std::istringstream fields(line);
            std::string field;
            // The empty loop leaves the tenth field, the inode, in field. The eight digits before
            // the colon are the address's last word: 0100007F counts as loopback, while 00000000
            // (all addresses) or the 01000000 of ::1 goes into the other set.
            for (int i = 0; i < 10 && fields >> field; ++i) {
            }
            (line.compare(at - 8, 8, "0100007F") == 0 ? loopback : other).insert(field);
        }
    }
    EXPECT_EQ(loopback.size(), 1u);
    EXPECT_EQ(other.size(), 0u);
}

TEST(TransportListener, FailsWhenThePortIsTaken)
{
    Receiver receiver;
    ScopedComm first;
    createComm(first, &receiver);
    // Starts as a pointer that is not null, so the check below proves that a failed creation sets
    // it to null. It is never used as a Comm.
    comms::CommunicationObj second = reinterpret_cast<comms::CommunicationObj>(0x1);
    LogRing log;
    EXPECT_EQ(create_communication(30, communication_port(first.comm), &second, Receiver::callback,
                                   &receiver),
              1);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(log.contains("ZadIdirovadovadiVir: Error creating acceptor: "));
}

// ---- incoming frames --------------------------------------------------------------------

TEST(TransportIncoming, AnswersEachFrameWithTheCallbacksTokenOnAConnectionThatStaysOpen)
{
    StandInHub hub;
    Receiver receiver;
    ScopedComm scoped;
    createComm(scoped, &receiver);
    const std::uint16_t port = communication_port(scoped.comm);

    // Both frames name the connection "c", so the second travels on the one the first opened; it
    // would get no token had the transport closed it after the first.
    QJsonObject first{{"port", port},
                      {"type", 47},
                      {"conn", "c"},
                      {"payload", QJsonArray{QJsonObject{{"i32", 2}}}}};
    // A missing token reads as -1, which keeps it apart from the valid token 0.
    EXPECT_EQ(hub.inject(first).value("token").toInt(-1), 0);
    receiver.token = 7;
    QJsonObject second{{"port", port}, {"type", 1}, {"conn", "c"}, {"close", true}};
    EXPECT_EQ(hub.inject(second).value("token").toInt(-1), 7);

    // No frame may be under way from here on: the lock stays held while commThreadOf waits for the
    // Comm thread, and a callback blocked on the lock would stop that thread. Both tokens have
    // come back, so both callbacks are through.
    std::lock_guard<std::mutex> guard(receiver.lock);
    ASSERT_EQ(receiver.messages.size(), 2u);
    EXPECT_EQ(receiver.messages[0].size(), 8u);
    // The payload follows seven other parts. The explicit length 4 is needed because the literal
    // holds zero bytes, at which a plain conversion would stop.
    EXPECT_EQ(receiver.messages[0][7], std::string("\x02\0\0\0", 4));
    EXPECT_EQ(receiver.threads[0], commThreadOf(scoped.comm));
}

TEST(TransportIncoming, NonZeroTokenIsWrittenLittleEndianAndLogged)
{
    LogRing log;
    Receiver receiver;
    receiver.token = 7;
    ScopedComm scoped;
    createComm(scoped, &receiver);
    RawClient client(communication_port(scoped.comm));
    ASSERT_TRUE(client.send(goldenFrame("abc")));
    EXPECT_EQ(toHex(client.receive(4, 3000)), "07000000");
    // The client can have its token before the line reaches the log, so the test waits for it.
    EXPECT_TRUE(log.waitFor("ZadIdirovadovadiVir: Responding to message with bad response: 7"));
}

TEST(TransportIncoming, CallbackThatThrowsIsAnsweredAndTheConnectionGoesOn)
{
    LogRing log;
    Receiver receiver;
    receiver.throwsLeft = 1;
    ScopedComm scoped;
    createComm(scoped, &receiver);
    RawClient client(communication_port(scoped.comm));
    ASSERT_TRUE(client.send(goldenFrame("abc")));
    // The exception must not leave the Comm thread: it becomes a token of its own, and the same
    // client then sends a second frame on the same connection.
    EXPECT_EQ(client.receive(4, 3000), tokenBytes(comms::kTokenReceiveFailed));
    EXPECT_TRUE(log.contains("ZadIdirovadovadiVir: Receive callback failed: handler failed"));
    ASSERT_TRUE(client.send(goldenFrame("abc")));
    EXPECT_EQ(client.receive(4, 3000), tokenBytes(0));
    // Two, since the callback stores a message before it throws.
    EXPECT_EQ(receiver.count(), 2u);
}

TEST(TransportIncoming, InvalidHeaderClosesTheConnectionBeforeAnythingIsRead)
{
    // The first three are smaller than the 8 bytes that total and CRC take by themselves. The next
    // is one above the limit. The last three are the largest signed 32-bit number and two values
    // at which 32-bit sums wrap, such as 0xFFFFFFF0 + 16 = 0.
    const std::uint32_t totals[] = {
        0, 4, 7, comms::kMaxIncomingFrameSize + 1, 0x7FFFFFFF, 0xFFFFFFF0, 0xFFFFFFFF};
    Receiver receiver;
    ScopedComm scoped;
    createComm(scoped, &receiver);
    for (std::uint32_t total : totals) {
        SCOPED_TRACE(total);
        // A fresh log in each round, so that the line of an earlier total cannot satisfy the wait.
        LogRing log;
        RawClient client(communication_port(scoped.comm));
        // Sends the header alone. The close must therefore follow from the total, without the
        // transport waiting for a body.
        ASSERT_TRUE(client.send(tokenBytes(total)));
        EXPECT_TRUE(client.closedByPeer(3000));
        EXPECT_TRUE(log.waitFor("ZadIdirovadovadiVir: Invalid message header received!"));
    }
    EXPECT_EQ(receiver.count(), 0u);
}

TEST(TransportIncoming, AcceptsAFrameOfExactlyTheLargestSize)
{
    Receiver receiver;
    ScopedComm scoped;
    createComm(scoped, &receiver);
    // One part: 4 (total) + 4 (length) + n + 4 (CRC) bytes.
    const std::string largest(comms::kMaxIncomingFrameSize - 12, 'x');
    RawClient client(communication_port(scoped.comm));
    ASSERT_TRUE(client.send(frameOf({largest})));
    EXPECT_EQ(client.receive(4, 3000), tokenBytes(0));
    RawClient tooLarge(communication_port(scoped.comm));
    // One byte more makes the total kMaxIncomingFrameSize + 1, which is refused on its header, so
    // the count below stays at 1.
    ASSERT_TRUE(tooLarge.send(frameOf({largest + "y"})));
    EXPECT_TRUE(tooLarge.closedByPeer(3000));
    EXPECT_EQ(receiver.count(), 1u);
}

TEST(TransportIncoming, RejectedFrameGetsNoTokenAndIsLoggedInHex)
{
    const char* rejected[] = {"reject_bad_crc",       "reject_flipped_body",
                              "reject_overrun",       "reject_wrap_fffffffc",
                              "reject_wrap_fffffff8", "reject_length_overlaps_crc"};
    Receiver receiver;
    ScopedComm scoped;
    createComm(scoped, &receiver);
    for (const char* name : rejected) {
        SCOPED_TRACE(name);
        LogRing log;
        // These frames have an acceptable total but a CRC or part lengths that do not fit, so they
        // are read whole before they are rejected. That is why the log can show their full length
        // and bytes.
        const Bytes& frame = goldenFrame(name);
        RawClient client(communication_port(scoped.comm));
        ASSERT_TRUE(client.send(frame));
        EXPECT_TRUE(client.closedByPeer(3000));
        // The test waits for this line alone and then looks for the others without waiting, so the
        // transport has to log them before it or together with it.
        ASSERT_TRUE(log.waitFor("Message as hex: "));
        EXPECT_TRUE(
            log.contains("ZadIdirovadovadiVir: Socket closed due invalid message received."));
        EXPECT_TRUE(log.contains("ZadIdirovadovadiVir: Invalid message received!"));
        EXPECT_TRUE(log.contains("Length: " + std::to_string(frame.size())));
        EXPECT_TRUE(log.contains("Message as hex: " + toHex(frame)));
    }
    EXPECT_EQ(receiver.count(), 0u);
}

TEST(TransportIncoming, HeaderCutShortIsLogged)
{
    LogRing log;
    Receiver receiver;
    ScopedComm scoped;
    // The client is gone before its owner is looked up, which would refuse it.
    comms::TransportOptions options = fastOptions();
    options.peerSocketOwner = std::make_shared<FixedOwner>(geteuid());
    createComm(scoped, &receiver, options);
    {
        RawClient client(communication_port(scoped.comm));
        ASSERT_TRUE(client.send(Bytes{0x0F, 0x00}));
    }
    EXPECT_TRUE(log.waitFor("ZadIdirovadovadiVir: Short read on message header!"));
}

TEST(TransportIncoming, SlowPeerIsDroppedAfterTheTimeOutWhileAnIdleOneStays)
{
    LogRing log;
    Receiver receiver;
    ScopedComm scoped;
    createComm(scoped, &receiver);  // time-out 300 ms
    // Connects and sends nothing until the slow peer has been dropped.
    RawClient idle(communication_port(scoped.comm));
    RawClient slow(communication_port(scoped.comm));
    const Bytes frame = goldenFrame("registration");
    // The first four bytes are the complete header, which starts the time-out.
    ASSERT_TRUE(slow.send(Bytes(frame.begin(), frame.begin() + 4)));
    // One byte every 100 ms: the exchange cannot finish within 300 ms.
    bool closed = false;
    for (std::size_t i = 4; i < frame.size() && !closed; ++i) {
        // The result is not checked, because the transport may have closed the connection just
        // before. closedByPeer(100) both sets the pace and notices the close. Bytes go out at
        // about 0, 100, 200 and 300 ms, and the connection should end near the last of these.
        slow.send(Bytes{frame[i]});
        closed = slow.closedByPeer(100);
    }
    EXPECT_TRUE(closed);
    EXPECT_TRUE(log.waitFor("ZadIdirovadovadiVir: Incoming connection timed out!"));
    // No timer runs while a connection waits for the start of a frame.
    EXPECT_FALSE(idle.closedByPeer(100));
    ASSERT_TRUE(idle.send(frame));
    EXPECT_EQ(idle.receive(4, 3000), tokenBytes(0));
}

// The time-out of each exchange counts from its own complete header, whatever earlier
// exchanges on the connection left armed: a pause shorter than the time-out puts the
// first exchange's expiry inside the slow one, a longer pause inside the idle time.
TEST(TransportIncoming, SlowFrameAfterExchangesTimesOutAtItsOwnDeadline)
{
    // Against the time-out of 300 ms: after a pause of 150 ms an expiry left from the last
    // exchange would fall about 150 ms into the slow frame; after 450 ms it has passed about 150
    // ms before the frame begins.
    const int pausesMs[] = {150, 450};
    for (const int pauseMs : pausesMs) {
        SCOPED_TRACE(pauseMs);
        LogRing log;
        Receiver receiver;
        ScopedComm scoped;
        createComm(scoped, &receiver);  // time-out 300 ms
        RawClient client(communication_port(scoped.comm));
        const Bytes frame = goldenFrame("registration");
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(client.send(frame));
            ASSERT_EQ(client.receive(4, 3000), tokenBytes(0));
        }
        // Serves as the pause and checks at the same time that the idle connection is not dropped.
        EXPECT_FALSE(client.closedByPeer(pauseMs));
        const auto start = std::chrono::steady_clock::now();
        // Header and one byte of the body: enough to start the exchange's timer, not enough to
        // finish the frame.
        ASSERT_TRUE(client.send(Bytes(frame.begin(), frame.begin() + 5)));
        EXPECT_TRUE(client.closedByPeer(3000));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // A leftover expiry would close the connection after about 150 ms and fail this check. The
        // upper bound catches a timer that was not armed again or was armed much too late.
        EXPECT_GE(elapsed, std::chrono::milliseconds(300));
        EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
        EXPECT_EQ(log.count("ZadIdirovadovadiVir: Incoming connection timed out!"), 1);
    }
}

// ---- who may connect ----------------------------------------------------------------------

TEST(TransportListener, RefusesPeersOfAnotherUserOrOfUnknownOwner)
{
    // An id that differs from the test's own, and no answer at all; both must lead to a refusal.
    const std::optional<uid_t> owners[] = {geteuid() + 1, std::nullopt};
    for (const std::optional<uid_t>& owner : owners) {
        SCOPED_TRACE(owner ? std::to_string(*owner) : "unknown");
        LogRing log;
        auto fake = std::make_shared<FixedOwner>(owner);
        comms::TransportOptions options = fastOptions();
        options.peerSocketOwner = fake;
        Receiver receiver;
        ScopedComm scoped;
        createComm(scoped, &receiver, options);
        RawClient client(communication_port(scoped.comm));
        // The result is ignored: the transport may refuse and close the connection before the
        // frame is written.
        client.send(goldenFrame("abc"));
        EXPECT_TRUE(client.closedByPeer(3000));
        EXPECT_TRUE(log.waitFor("refused"));
        EXPECT_EQ(receiver.count(), 0u);

        // The lookup was for the client's end, seen from the listener's end.
        sockaddr_in mine{};
        socklen_t size = sizeof mine;
        getsockname(client.fd(), reinterpret_cast<sockaddr*>(&mine), &size);
        // The lookup is made on the transport's side, so the record is read under the fake's lock.
        // One connection must cause exactly one lookup.
        std::lock_guard<std::mutex> guard(fake->lock);
        ASSERT_EQ(fake->asked.size(), 1u);
        EXPECT_EQ(fake->asked[0].first,
                  platform::TcpEndpoint::ipv4({127, 0, 0, 1}, ntohs(mine.sin_port)));
        EXPECT_EQ(fake->asked[0].second,
                  platform::TcpEndpoint::ipv4({127, 0, 0, 1}, communication_port(scoped.comm)));
    }
}

// The counterpart of the refusal: with the same fake table naming the test's own user, the frame
// is answered as usual.
TEST(TransportListener, ServesPeersOfTheSameUser)
{
    auto fake = std::make_shared<FixedOwner>(geteuid());
    comms::TransportOptions options = fastOptions();
    options.peerSocketOwner = fake;
    Receiver receiver;
    ScopedComm scoped;
    createComm(scoped, &receiver, options);
    RawClient client(communication_port(scoped.comm));
    ASSERT_TRUE(client.send(goldenFrame("abc")));
    EXPECT_EQ(client.receive(4, 3000), tokenBytes(0));
}

// Accept failing for want of descriptors must not close the listener: connections
// waiting in its backlog would be lost.
TEST(TransportListener, RunningOutOfDescriptorsKeepsTheListenerAndItsBacklog)
{
    LogRing log;
    Receiver receiver;
    receiver.token = 3;
    ScopedComm scoped;
    // Every repeat of the accept failure logged, so that the test sees the accept tried
    // again, and the pauses between the tries short but growing.
    comms::TransportOptions options = everyFailureLogged();
    options.acceptPauseMs = 10;
    options.acceptPauseMaxMs = 80;
    createComm(scoped, &receiver, options);
    RawClient client;  // its descriptor exists before the table fills

    // Everything that may need a descriptor of its own runs once beforehand: the Comm
    // thread's start, an exchange with a logged token, and (for the sanitizers' type
    // checks) the error text the accept failure logs.
    commThreadOf(scoped.comm);
    {
        RawClient warmUp(communication_port(scoped.comm));
        ASSERT_TRUE(warmUp.send(goldenFrame("abc")));
        ASSERT_EQ(warmUp.receive(4, 3000), tokenBytes(3));
        // Wait until the listener's side has closed, so that no descriptor comes free
        // while the table is full.
        ::shutdown(warmUp.fd(), SHUT_WR);
        ASSERT_TRUE(warmUp.closedByPeer(3000));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    receiver.token = 0;
    EXPECT_FALSE(
        boost::system::error_code(EMFILE, boost::system::system_category()).message().empty());
    // A line of the accept failure's form (with its line feed it takes the stream's own
    // write, not the prepared hand-over) goes through the logging library once as well.
    chatter_printf_warning("ZadIdirovadovadiVir: warm-up: %s\n", "before the table fills");

    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit low = original;
    low.rlim_cur = std::min<rlim_t>(original.rlim_cur, 256);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    for (int fd; fillers.size() < 100000 && (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);

    const bool connected = client.connectTo(communication_port(scoped.comm));
    const bool sawError = log.waitFor("ZadIdirovadovadiVir: Connection error: ", 2, 3000);
    // The table stays full for a while: the pauses double up to 80 ms, so the accept is
    // tried about a dozen times in 800 ms, not 80 times as with a fixed pause of 10 ms.
    const auto fullSince = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const auto fullFor = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - fullSince);
    const int tries = log.count("ZadIdirovadovadiVir: Connection error: ");

    for (int fd : fillers)
        ::close(fd);
    setrlimit(RLIMIT_NOFILE, &original);

    ASSERT_TRUE(connected);
    EXPECT_TRUE(sawError);
    EXPECT_LE(tries, 4 + fullFor.count() / 80 + 2) << fullFor.count() << " ms";
    ASSERT_TRUE(client.send(goldenFrame("abc")));
    EXPECT_EQ(client.receive(4, 3000), tokenBytes(0));
    EXPECT_FALSE(log.contains("Unable to recreate listener"));
}

// A peer that sends its frame and closes before its owner is looked up (the Comm thread
// was busy meanwhile) is listed by the kernel with uid 0: its owner is unknown, and it is
// refused whoever runs the program (as root uid 0 would otherwise pass for its own).
// As root the case runs once more as an unprivileged user, whose own closed peer is
// refused the same way while one that waits for its token is served.
TEST(TransportListener, APeerThatClosedBeforeItsOwnerWasLookedUpIsRefused)
{
    LogRing log;
    Receiver receiver;
    ScopedComm scoped;
    createComm(scoped, &receiver);
    const std::uint16_t port = communication_port(scoped.comm);
    std::vector<uid_t> senders = {geteuid()};
    if (geteuid() == 0)
        senders.push_back(tqtest::kUnprivilegedId);
    for (const uid_t sender : senders) {
        SCOPED_TRACE("sent by uid " + std::to_string(sender));
        const int refusedBefore = log.count("refused: its owner is unknown");
        {
            BusyCommThread busy(scoped.comm);
            if (sender == geteuid()) {
                RawClient client(port);
                ASSERT_TRUE(client.send(goldenFrame("abc")));
            } else {
                ASSERT_TRUE(sendAndCloseAs(sender, port, goldenFrame("abc")));
            }
        }
        EXPECT_TRUE(log.waitFor("refused: its owner is unknown", refusedBefore + 1));
        EXPECT_FALSE(log.contains("belongs to user 0"));
    }
    // One that waits for its token is served.
    RawClient waiting(port);
    ASSERT_TRUE(waiting.send(goldenFrame("abc")));
    EXPECT_EQ(waiting.receive(4, 3000), tokenBytes(0));
    EXPECT_EQ(receiver.count(), 1u);

    // As root, once more as the unprivileged user; there it returns false at once.
    tqtest::rerunUnprivilegedIfRoot();
}

// The lookup of a peer's owner runs beside the Comm thread: however long it takes, the
// transport's other work goes on, and the peer is served once it is known.
TEST(TransportListener, ASlowLookupOfThePeersOwnerDoesNotHoldUpTheCommThread)
{
    auto slow = std::make_shared<SlowOwner>();
    comms::TransportOptions options = fastOptions();
    options.incomingTimeoutMs = 10000;
    options.peerSocketOwner = slow;
    Receiver receiver;
    ScopedComm scoped;
    createComm(scoped, &receiver, options);
    RawClient client(communication_port(scoped.comm));
    ASSERT_TRUE(client.send(goldenFrame("abc")));
    ASSERT_TRUE(slow->waitAsked(1));

    // The Comm thread still runs timers and sends while the lookup waits.
    EXPECT_NE(commThreadOf(scoped.comm), std::thread::id());
    Receiver other;
    ScopedComm peer;
    createComm(peer, &other);
    Completions completions;
    sendParts(scoped.comm, communication_port(peer.comm), {"x"}, &completions);
    EXPECT_EQ(completions.waitFor(1, 5000), std::vector<int>{0});
    EXPECT_EQ(receiver.count(), 0u);

    slow->release();
    EXPECT_EQ(client.receive(4, 3000), tokenBytes(0));
    EXPECT_EQ(receiver.count(), 1u);
}

// A listener that cannot be made again is retried every few milliseconds: its failure
// lines are logged once and then with their count once per report interval, and when it
// works again the number of failures is told.
TEST(TransportListener, AListenerThatCannotBeMadeAgainIsLoggedOnceAndThenCounted)
{
    LogRing log;
    comms::TransportOptions options = fastOptions();
    options.listenerRetryMs = 2;
    options.repeatedFailureReportMs = 400;
    Receiver receiver;
    ScopedComm scoped;
    createComm(scoped, &receiver, options);
    const std::uint16_t port = communication_port(scoped.comm);
    std::optional<tqtest::BusyPort> blocker;
    {
        // While the Comm thread is held, the listener stops listening and another socket
        // takes its port, so that making it again fails.
        BusyCommThread busy(scoped.comm);
        const int listener = listenerDescriptor(port);
        ASSERT_GE(listener, 0);
        ASSERT_EQ(::shutdown(listener, SHUT_RDWR), 0);
        ASSERT_NO_THROW(blocker.emplace(port));
    }
    const std::string unable = "ZadIdirovadovadiVir: start_accept: Unable to recreate listener: 1";
    const bool counted = log.waitFor(unable + " (repeated ", 1, 5000);
    blocker.reset();
    ASSERT_TRUE(counted);
    // The first line and the first count, from about 200 attempts.
    EXPECT_LE(log.count(unable), 3);
    EXPECT_LE(log.count("ZadIdirovadovadiVir: Error creating acceptor: "), 3);
    EXPECT_EQ(log.count("ZadIdirovadovadiVir: Connection error: "), 1);

    const std::string again = "ZadIdirovadovadiVir: Listener working again after ";
    ASSERT_TRUE(log.waitFor(again));
    for (const std::string& line : log.lines()) {
        const std::size_t at = line.find(again);
        if (at != std::string::npos) {
            EXPECT_GT(std::stoi(line.substr(at + again.size())), 10) << line;
        }
    }
    RawClient client(port);
    ASSERT_TRUE(client.send(goldenFrame("abc")));
    EXPECT_EQ(client.receive(4, 3000), tokenBytes(0));
}

// ---- limits of the incoming side ------------------------------------------------------

// A connection that sends nothing is closed after the idle time-out; one that keeps
// exchanging frames stays.
TEST(TransportIncoming, IdleConnectionIsClosedAfterTheIdleTimeOutWhileABusyOneStays)
{
    LogRing log;
    comms::TransportOptions options = fastOptions();
    constexpr int kIdleMs = 500;
    options.incomingIdleTimeoutMs = kIdleMs;
    options.peerSocketOwner = std::make_shared<FixedOwner>(geteuid());
    Receiver receiver;
    ScopedComm scoped;
    createComm(scoped, &receiver, options);
    const auto start = std::chrono::steady_clock::now();
    RawClient idle(communication_port(scoped.comm));
    RawClient busy(communication_port(scoped.comm));
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        ASSERT_TRUE(busy.send(goldenFrame("abc")));
        ASSERT_EQ(busy.receive(4, 3000), tokenBytes(0));
        closed = idle.closedByPeer(20);
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(closed);
    EXPECT_GE(waited.count(), kIdleMs);
    EXPECT_TRUE(log.contains("ZadIdirovadovadiVir: Idle incoming connection closed."));
    // The busy one was connected as long, and still is.
    ASSERT_TRUE(busy.send(goldenFrame("abc")));
    EXPECT_EQ(busy.receive(4, 3000), tokenBytes(0));
}

// Beyond the limit of open connections the one idle longest is closed, each time another
// comes; the count covers the open ones only.
TEST(TransportIncoming, TheConnectionIdleLongestGoesWhenTooManyAreOpen)
{
    LogRing log;
    comms::TransportOptions options = fastOptions();
    options.maxIncomingConnections = 3;
    options.peerSocketOwner = std::make_shared<FixedOwner>(geteuid());
    Receiver receiver;
    ScopedComm scoped;
    createComm(scoped, &receiver, options);
    const std::uint16_t port = communication_port(scoped.comm);
    const auto exchange = [&](RawClient& client) {
        return client.send(goldenFrame("abc")) && client.receive(4, 3000) == tokenBytes(0);
    };
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(exchange(*clients.back()));
    }
    // The second exchanges again: the third has now been idle longer.
    ASSERT_TRUE(exchange(*clients[1]));
    clients.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(exchange(*clients[3]));
    EXPECT_TRUE(clients[0]->closedByPeer(3000));
    clients.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(exchange(*clients[4]));
    EXPECT_TRUE(clients[2]->closedByPeer(3000));
    for (int i : {1, 3, 4})
        EXPECT_TRUE(exchange(*clients[i])) << i;
    // Logged once, then counted.
    EXPECT_EQ(
        log.count(
            "ZadIdirovadovadiVir: Too many incoming connections: closed the one idle longest."),
        1);
}

// When every open connection is busy (here: their owners still being looked up) a new
// one beyond the limit is closed at once; the others are served.
TEST(TransportIncoming, ANewConnectionBeyondTheLimitIsClosedWhenEveryOtherIsBusy)
{
    LogRing log;
    auto slow = std::make_shared<SlowOwner>();
    comms::TransportOptions options = fastOptions();
    options.incomingTimeoutMs = 10000;
    options.maxIncomingConnections = 2;
    options.peerSocketOwner = slow;
    Receiver receiver;
    ScopedComm scoped;
    createComm(scoped, &receiver, options);
    const std::uint16_t port = communication_port(scoped.comm);
    RawClient first(port);
    ASSERT_TRUE(first.send(goldenFrame("abc")));
    ASSERT_TRUE(slow->waitAsked(1));
    RawClient second(port);
    ASSERT_TRUE(second.send(goldenFrame("abc")));
    // Accepted in the order they connected: the third comes after the second.
    RawClient third(port);
    third.send(goldenFrame("abc"));
    EXPECT_TRUE(third.closedByPeer(3000));
    EXPECT_TRUE(
        log.contains("ZadIdirovadovadiVir: Too many incoming connections: closed the new one."));
    slow->release();
    EXPECT_EQ(first.receive(4, 3000), tokenBytes(0));
    EXPECT_EQ(second.receive(4, 3000), tokenBytes(0));
}

// ---- outgoing frames ----------------------------------------------------------------------

TEST(TransportOutgoing, DeliversTheFrameAndReusesThePooledConnection)
{
    StandInHub hub;
    Receiver receiver;
    ScopedComm scoped;
    createComm(scoped, &receiver);
    Completions completions;
    sendParts(scoped.comm, hub.port(), {"hello", "world"}, &completions);
    // Waiting here matters: a second send started earlier would find the connection still busy and
    // open another one.
    ASSERT_EQ(completions.waitFor(1), std::vector<int>{0});
    sendParts(scoped.comm, hub.port(), {"again"}, &completions);
    ASSERT_EQ(completions.waitFor(2), (std::vector<int>{0, 0}));

    const QJsonArray frames = hub.frames();
    ASSERT_EQ(frames.size(), 2);
    EXPECT_TRUE(frames[0].toObject().value("valid").toBool());
    // The hub reports parts as hex: 68656c6c6f is "hello".
    EXPECT_EQ(frames[0].toObject().value("parts").toArray(),
              (QJsonArray{"68656c6c6f", "776f726c64"}));
    // The same connection identifier on both frames, and one accepted connection in all, show the
    // reuse.
    EXPECT_EQ(frames[0].toObject().value("conn"), frames[1].toObject().value("conn"));
    EXPECT_EQ(hub.stats().value("accepted").toInt(), 1);
    const std::thread::id commThread = commThreadOf(scoped.comm);
    // Completions run on the Comm thread, so one that blocks would hold up the whole transport.
    for (const std::thread::id& id : completions.threads())
        EXPECT_EQ(id, commThread);
}

TEST(TransportOutgoing, FailTokenCompletesWithOneWithoutRetryAndDropsTheConnection)
{
    LogRing log;
    StandInHub hub;
    hub.setMode("fail_token", 1);
    Receiver receiver;
    ScopedComm scoped;
    createComm(scoped, &receiver);
    Completions completions;
    sendParts(scoped.comm, hub.port(), {"x"}, &completions);
    EXPECT_EQ(completions.waitFor(1), std::vector<int>{1});
    EXPECT_TRUE(log.contains("ZadIdirovadovadiVir: Remote host returned fail token."));
    // A fail token is an answer, so the message is not sent again; lost tokens, in the next test,
    // are.
    EXPECT_EQ(hub.frames().size(), 1);

    hub.setMode("normal");
    sendParts(scoped.comm, hub.port(), {"y"}, &completions);
    EXPECT_EQ(completions.waitFor(2), (std::vector<int>{1, 0}));
    // The second accepted connection shows that the one with the fail token did not go back into
    // the pool.
    EXPECT_EQ(hub.stats().value("accepted").toInt(), 2);
}

TEST(TransportOutgoing, LostTokensAreRetriedFiveTimesFromAFreshConnect)
{
    struct Case {
        const char* mode;
        const char* logged;
    };
    const Case cases[] = {
        {"no_token",
         "ZadIdirovadovadiVir: Outgoing connection timed out while it was getting receipt token!"},
        {"close_after_read", "ZadIdirovadovadiVir: Reading token failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        LogRing log;
        StandInHub hub;
        hub.setMode(c.mode);
        Receiver receiver;
        ScopedComm scoped;
        // The six attempts log the same text, which the filter would otherwise reduce to one line,
        // and the count below would be 1.
        createComm(scoped, &receiver, everyFailureLogged());
        Completions completions;
        sendParts(scoped.comm, hub.port(), {"x"}, &completions);
        EXPECT_EQ(completions.waitFor(1), std::vector<int>{1});
        // One first attempt and five retries make 6 frames, each on a connection of its own. The
        // retry lines count down from 5 to 1, and the sixth failure logs 0.
        EXPECT_EQ(hub.frames().size(), 6);
        EXPECT_EQ(hub.stats().value("accepted").toInt(), 6);
        EXPECT_EQ(log.count(c.logged), 6);
        for (int left = 5; left >= 1; --left)
            EXPECT_TRUE(log.contains(
                "ZadIdirovadovadiVir: Retrying failed message attempt. Retries remaining: " +
                std::to_string(left)));
        EXPECT_TRUE(log.contains("ZadIdirovadovadiVir: Will not retry. Retries remaining: 0"));
        EXPECT_TRUE(log.contains("ZadIdirovadovadiVir: Failing Connection"));
    }
}

TEST(TransportOutgoing, LateTokenIsAcceptedWithinTheTimeOutAndRetriedAfterIt)
{
    StandInHub hub;
    Receiver receiver;
    ScopedComm scoped;
    comms::TransportOptions options = fastOptions();
    // Placed between the two delays below: 50 ms is in time, 1000 ms is too late.
    options.tokenTimeoutMs = 400;
    createComm(scoped, &receiver, options);
    Completions completions;

    hub.setMode("delay_token", 0, 50, 1);
    sendParts(scoped.comm, hub.port(), {"in time"}, &completions);
    EXPECT_EQ(completions.waitFor(1), std::vector<int>{0});
    EXPECT_EQ(hub.frames().size(), 1);

    // Too late for the first attempt; the retry is answered at once.
    hub.setMode("delay_token", 0, 1000, 1);
    sendParts(scoped.comm, hub.port(), {"late"}, &completions);
    EXPECT_EQ(completions.waitFor(2), (std::vector<int>{0, 0}));
    // Leaves out the first frame, "in time", so two remain: the late attempt and its retry. Their
    // equal bytes show that a retry repeats the frame unchanged.
    const QJsonArray frames = hub.frames(std::nullopt, 1);
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[0].toObject().value("hex"), frames[1].toObject().value("hex"));
}

// A pooled connection's token wait times out at its own deadline: the first exchange's
// expiry falls inside it (short pause) or into the idle time before it (long pause).
TEST(TransportOutgoing, TokenTimeOutOnAPooledConnectionCountsFromItsOwnWrite)
{
    // Against the token time-out of 150 ms: after 80 ms an expiry left from the first exchange
    // would fall about 70 ms into the second wait; after 400 ms it lies about 250 ms in the past.
    const int pausesMs[] = {80, 400};
    for (const int pauseMs : pausesMs) {
        SCOPED_TRACE(pauseMs);
        LogRing log;
        StandInHub hub;
        Receiver receiver;
        ScopedComm scoped;
        createComm(scoped, &receiver, everyFailureLogged());  // token time-out 150 ms
        Completions completions;
        sendParts(scoped.comm, hub.port(), {"first"}, &completions);
        ASSERT_EQ(completions.waitFor(1), std::vector<int>{0});
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));

        hub.setMode("no_token", 0, 0, 1);
        const auto start = std::chrono::steady_clock::now();
        sendParts(scoped.comm, hub.port(), {"second"}, &completions);
        EXPECT_EQ(completions.waitFor(2), (std::vector<int>{0, 0}));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // A wait ended by the old expiry would lead to a retry and success after about 70 ms,
        // which this bound catches.
        EXPECT_GE(elapsed, std::chrono::milliseconds(150));
        EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
        EXPECT_EQ(
            log.count(
                "ZadIdirovadovadiVir: Outgoing connection timed out while it was getting receipt token!"),
            1);
        // The time-out's retry connects again; the first connection carried two frames.
        EXPECT_EQ(hub.frames().size(), 3);
        EXPECT_EQ(hub.stats().value("accepted").toInt(), 2);
    }
}

TEST(TransportOutgoing, NoListenerFailsAfterSixConnects)
{
    LogRing log;
    // The hub has a port but does not listen on it, so each connect is refused.
    StandInHub absent(StandInHub::Options{false, 0});
    Receiver receiver;
    ScopedComm scoped;
    createComm(scoped, &receiver, everyFailureLogged());
    Completions completions;
    sendParts(scoped.comm, absent.port(), {"x"}, &completions);
    EXPECT_EQ(completions.waitFor(1), std::vector<int>{1});
    EXPECT_EQ(
        log.count("ZadIdirovadovadiVir: Could not connect to " + std::to_string(absent.port())), 6);
    // One fewer than the connects, because the sixth failure logs that it will not retry.
    EXPECT_EQ(log.count("ZadIdirovadovadiVir: Retrying failed message attempt."), 5);
    EXPECT_TRUE(log.contains("ZadIdirovadovadiVir: Will not retry. Retries remaining: 0"));
}

// Without a hub every attempt fails the same way: each text is logged once, its repeats
// only counted, and the first delivery afterwards says how many went unlogged.
TEST(TransportOutgoing, RepeatedFailuresAreLoggedOnceUntilADeliveryEndsThem)
{
    LogRing log;
    StandInHub hub(StandInHub::Options{false, 0});
    Receiver receiver;
    ScopedComm scoped;
    createComm(scoped, &receiver);
    Completions completions;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        sendParts(scoped.comm, hub.port(), {"x"}, &completions);
        ASSERT_EQ(completions.waitFor(attempt).size(), static_cast<std::size_t>(attempt));
    }
    const std::string refused =
        "ZadIdirovadovadiVir: Could not connect to " + std::to_string(hub.port());
    EXPECT_EQ(log.count(refused), 1);
    EXPECT_EQ(
        log.count("ZadIdirovadovadiVir: Retrying failed message attempt. Retries remaining: 3"), 1);
    EXPECT_EQ(log.count("ZadIdirovadovadiVir: Failing Connection"), 1);
    EXPECT_FALSE(log.contains("repeated"));

    hub.listen();
    sendParts(scoped.comm, hub.port(), {"y"}, &completions);
    ASSERT_EQ(completions.waitFor(4).back(), 0);
    // Each send logged 13 lines (6 refused connects, 5 retries, "will not retry" and
    // "failing"), 8 of the 39 were written; the delivery counts the 3 failed sends.
    EXPECT_EQ(log.count("ZadIdirovadovadiVir: Delivered again after 3 repeated failures"), 1);

    // A new streak logs its failures afresh.
    hub.command(QJsonObject{{"cmd", "stop_listening"}, {"drop", true}});
    sendParts(scoped.comm, hub.port(), {"z"}, &completions);
    ASSERT_EQ(completions.waitFor(5).back(), 1);
    EXPECT_EQ(log.count(refused), 2);
}

TEST(TransportOutgoing, StalePooledConnectionIsReconnected)
{
    StandInHub hub;
    Receiver receiver;
    ScopedComm scoped;
    createComm(scoped, &receiver);
    Completions completions;
    sendParts(scoped.comm, hub.port(), {"first"}, &completions);
    ASSERT_EQ(completions.waitFor(1), std::vector<int>{0});
    hub.command(QJsonObject{{"cmd", "drop_connections"}});
    // Waits until the hub has closed the pooled connection; otherwise the second send could still
    // get through on it and nothing would be stale.
    ASSERT_TRUE(waitUntil([&] { return hub.stats().value("open").toInt() == 0; }));
    sendParts(scoped.comm, hub.port(), {"second"}, &completions);
    EXPECT_EQ(completions.waitFor(2), (std::vector<int>{0, 0}));
    // One connection before the drop and one after it: the stale one costs a reconnect, not a
    // failed message.
    EXPECT_EQ(hub.stats().value("accepted").toInt(), 2);
}

TEST(TransportOutgoing, ThirtyConcurrentSendsUseTwentySixConnectionsAndQueueTheRest)
{
    StandInHub hub;
    // Holding each token back for a second keeps the connections busy, so the sends pile up
    // against the limit. The token time-out of 5 s set below is far longer, so no retry adds
    // frames.
    hub.setMode("delay_token", 0, 1000);
    Receiver receiver;
    ScopedComm scoped;
    comms::TransportOptions options = fastOptions();
    options.tokenTimeoutMs = 5000;
    createComm(scoped, &receiver, options);
    Completions completions;
    for (int i = 0; i < 30; ++i)
        sendParts(scoped.comm, hub.port(), {"send " + std::to_string(i)}, &completions);
    const std::vector<int> statuses = completions.waitFor(30, 20000);
    EXPECT_EQ(statuses, std::vector<int>(30, 0));
    EXPECT_EQ(hub.stats().value("max_open").toInt(), 26);

    // 26 frames arrive at once; the other 4 only when a token (held back 1 s after its
    // frame) has freed a connection.
    std::vector<double> times;
    for (const QJsonValue& frame : hub.frames())
        times.push_back(frame.toObject().value("t").toDouble());
    ASSERT_EQ(times.size(), 30u);
    std::sort(times.begin(), times.end());
    // Counted from zero, times[25] is the 26th frame, the last of the first group, and times[26]
    // the first of those that had to wait.
    EXPECT_LT(times[25] - times[0], 1.0);
    EXPECT_GE(times[26] - times[0], 1.0);
}

TEST(TransportOutgoing, PoolKeepsFourConnectionsPerPort)
{
    StandInHub hub;
    // The delay keeps each connection occupied while the next send starts, so five are opened
    // instead of one being used again.
    hub.setMode("delay_token", 0, 200);
    Receiver receiver;
    ScopedComm scoped;
    comms::TransportOptions options = fastOptions();
    options.tokenTimeoutMs = 5000;
    createComm(scoped, &receiver, options);
    Completions completions;
    for (int i = 0; i < 5; ++i)
        sendParts(scoped.comm, hub.port(), {"x"}, &completions);
    ASSERT_EQ(completions.waitFor(5), std::vector<int>(5, 0));
    EXPECT_EQ(hub.stats().value("accepted").toInt(), 5);
    // The fifth connection may be closed only after its completion has run, so the test waits for
    // the number to settle at 4.
    EXPECT_TRUE(waitUntil([&] { return hub.stats().value("open").toInt() == 4; }));

    // The next four sends reuse them.
    hub.setMode("normal");
    for (int i = 0; i < 4; ++i)
        sendParts(scoped.comm, hub.port(), {"y"}, &completions);
    ASSERT_EQ(completions.waitFor(9), std::vector<int>(9, 0));
    // Still 5: the four further sends opened no new connection.
    EXPECT_EQ(hub.stats().value("accepted").toInt(), 5);
}

TEST(TransportOutgoing, PoolKeepsNoMoreThanItsTotalLimit)
{
    StandInHub first;
    StandInHub second;
    first.setMode("delay_token", 0, 200);
    second.setMode("delay_token", 0, 200);
    Receiver receiver;
    ScopedComm scoped;
    comms::TransportOptions options = fastOptions();
    options.tokenTimeoutMs = 5000;
    // Six sends go out, three to each port. The limit per port alone would keep 2 + 2 = 4
    // connections; the total limit brings that down to 3.
    options.maxPooledConnections = 3;
    options.maxPooledConnectionsPerPort = 2;
    createComm(scoped, &receiver, options);
    Completions completions;
    for (int i = 0; i < 3; ++i) {
        sendParts(scoped.comm, first.port(), {"a"}, &completions);
        sendParts(scoped.comm, second.port(), {"b"}, &completions);
    }
    ASSERT_EQ(completions.waitFor(6), std::vector<int>(6, 0));
    EXPECT_TRUE(waitUntil([&] {
        const int a = first.stats().value("open").toInt();
        const int b = second.stats().value("open").toInt();
        // Which port keeps two connections and which one depends on the order of completion, so
        // the sum and the limit for each port are checked, not a fixed split.
        return a + b == 3 && a <= 2 && b <= 2;
    }));
}

TEST(TransportOutgoing, SendsFromSeveralThreadsAtOnceAllComplete)
{
    StandInHub hub;
    Receiver receiver;
    ScopedComm scoped;
    createComm(scoped, &receiver);
    Completions completions;
    std::vector<std::thread> senders;
    // Four threads with 25 sends each make 100, more than can be active at once, so the queue is
    // used from several threads too.
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                sendParts(scoped.comm, hub.port(), {"thread " + std::to_string(t)}, &completions);
        });
    for (std::thread& sender : senders)
        sender.join();
    EXPECT_EQ(completions.waitFor(100, 20000), std::vector<int>(100, 0));
    // Exactly 100 frames: none was lost and none was sent twice by a retry.
    EXPECT_EQ(hub.frames().size(), 100);
}

TEST(TransportOutgoing, DestroyWithSendsUnderWayCallsNoCompletion)
{
    StandInHub hub;
    hub.setMode("no_token");
    Receiver receiver;
    ScopedComm scoped;
    comms::TransportOptions options = fastOptions();
    // With a token that never comes and a time-out of a minute, no send can complete by itself
    // during the test. The single active connection leaves one send waiting for its token and two
    // in the queue.
    options.tokenTimeoutMs = 60000;
    options.maxActiveConnections = 1;
    createComm(scoped, &receiver, options);
    Completions completions;
    for (int i = 0; i < 3; ++i)
        sendParts(scoped.comm, hub.port(), {"x"}, &completions);
    // Makes sure that the first send is on the wire; otherwise the destruction could meet nothing
    // but queued sends.
    hub.waitFrames(1);
    destroy_communication(&scoped.comm);
    EXPECT_EQ(scoped.comm, nullptr);
    // Covers the active send and the queued ones: a caller that needs to release something for
    // each completion cannot count on it after a destroy.
    EXPECT_EQ(completions.count(), 0u);
}

// After an exchange both Comm threads poll for a moment and then sleep again: a poll
// that never ended would keep a processor busy for good.
TEST(TransportOutgoing, CommThreadsSleepAgainAfterAnExchange)
{
    Receiver receiver;
    // A second Comm takes the hub's place, so that both ends of the exchange run in this process
    // and their threads count in its processor time.
    ScopedComm hub;
    createComm(hub, &receiver);
    ScopedComm scoped;
    createComm(scoped, &receiver);
    Completions completions;
    for (int i = 0; i < 3; ++i)
        sendParts(scoped.comm, communication_port(hub.comm), {"x"}, &completions);
    ASSERT_EQ(completions.waitFor(3), std::vector<int>(3, 0));
    // Gives the polling that follows an exchange time to end before the measurement begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const auto cpuTime = [] {
        timespec now{};
        // This clock adds up the processor time of all threads of the process, not elapsed time;
        // the sleeping test thread adds next to nothing.
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto before = cpuTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(cpuTime() - before);
    // A thread that kept polling could use up to 300 ms in this interval, so 60 ms separates it
    // from idle threads with room for noise.
    EXPECT_LT(used.count(), 60) << "processor time in ms while nothing was sent";
}

TEST(TransportOutgoing, CallLaterRunsOnceOnTheCommThread)
{
    Receiver receiver;
    ScopedComm scoped;
    createComm(scoped, &receiver);
    // thread and when are plain fields; the atomic count, raised last, tells the test that they
    // are written and may be read.
    struct Calls {
        std::atomic<int> count{0};
        std::thread::id thread;
        std::chrono::steady_clock::time_point when;
    } calls;
    const auto start = std::chrono::steady_clock::now();
    call_later(
        scoped.comm, 50,
        [](void* user) {
            auto* c = static_cast<Calls*>(user);
            c->thread = std::this_thread::get_id();
            c->when = std::chrono::steady_clock::now();
            // Has to stay the last statement: the test reads the other two fields as soon as it
            // sees 1.
            c->count++;
        },
        &calls);
    ASSERT_TRUE(waitUntil([&] { return calls.count == 1; }));
    // Twice the delay again, so that a call which wrongly repeated would have raised the count to
    // 2 or more.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(calls.count, 1);
    EXPECT_GE(calls.when - start, std::chrono::milliseconds(50));
    EXPECT_EQ(calls.thread, commThreadOf(scoped.comm));
}
