/*
 * Connects the program to the hub and turns the transport's callbacks into blocking sends, futures
 * and one message callback. A send creates a reference-counted record, shares it with the
 * transport and lists it as pending; its completion, on the Comm thread, unlists it and sets the
 * promise the caller waits on. Ping answers are also recorded in a list, which find_peer polls
 * after sending its ping. Caller threads and the Comm thread share the Impl, so the client is used
 * only once connect() has published it, and destruction stops the Comm thread before abandoning
 * pending records.
 */
#include "comms/Communication.h"

#include "common/chatter_lib/LogLine.h"
#include "comms/FutureStatus.h"
#include "comms/HubClient.h"
#include "comms/MessageContainer.h"
#include "comms/PendingCompletions.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

#include <algorithm>
#include <atomic>
#include <exception>
#include <ostream>
#include <thread>
#include <utility>

namespace comms {

namespace {

using Clock = std::chrono::steady_clock;

// Holds one reference to a completion record and drops it when it goes.
template <typename T>
class RecordRef {
public:
    // Takes over the reference the unique_ptr stood for; from here on the count decides when the
    // record goes, not the unique_ptr.
    explicit RecordRef(std::unique_ptr<T> record) : m_record(record.release()) {}
    ~RecordRef()
    {
        if (m_record)
            misc::CStyleCallbackData::release(m_record);
    }
    // A copy would drop the same reference twice; share() is the way to get another one.
    RecordRef(const RecordRef&) = delete;
    RecordRef& operator=(const RecordRef&) = delete;

    T* get() const { return m_record; }
    T* operator->() const { return m_record; }

    // A further reference, for the completion that will drop it.
    T* share() const
    {
        misc::CStyleCallbackData::addRef(m_record);
        return m_record;
    }

private:
    T* m_record;
};

// Adopts the reference a completion was given.
template <typename T>
RecordRef<T> adopt(void* user)
{
    // The unique_ptr only carries the pointer into the constructor, and no reference is added. The
    // result is built in place in the caller, so the deleted copy constructor is not needed.
    return RecordRef<T>(std::unique_ptr<T>(static_cast<T*>(user)));
}

// Whether the result is there within the time-out (none or negative: only when it is
// already there); for its first pollUs microseconds the wait watches instead of sleeping.
bool await_result(boost::unique_future<int>& future, int timeoutMs, std::uint32_t pollUs)
{
    // Comes before the time-out check, so a result that is already there counts even with a
    // time-out of 0.
    if (future.is_ready())
        return true;
    if (timeoutMs <= 0)
        return false;
    const auto start = Clock::now();
    const auto timeout = std::chrono::milliseconds(timeoutMs);
    const auto pollUntil =
        start + std::min<Clock::duration>(std::chrono::microseconds(pollUs), timeout);
    // With pollUs 200 and a time-out of 1 ms this spins for 200 us and leaves about 800 us for the
    // sleeping wait; with pollUs 5000 the spin is capped at the full 1 ms.
    while (Clock::now() < pollUntil) {
        if (future.is_ready())
            return true;
        std::this_thread::yield();
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(start + timeout - Clock::now());
    // Looks once more, since the result may have come after the last poll; the sleeping wait is
    // entered only with time left, so a negative rest never reaches timed_wait.
    return future.is_ready() ||
           (left.count() > 0 && future.timed_wait(boost::posix_time::microseconds(left.count())));
}

std::string failureText(int result)
{
    return "Failure to send message. Error: " + std::to_string(result);
}

}  // namespace

// The state behind the handle, on the heap so that its address, given to the transport as user
// pointer, stays the same. The Comm thread reaches it through that pointer while other threads
// call the public methods.
class Communication::Impl {
public:
    Impl(unsigned short hubPort, CommType ownNode, unsigned short localPort, std::string name,
         MessageCallback callback, const CommunicationOptions& options)
        : callback(std::move(callback)), hubPort(hubPort), ownNode(ownNode), localPort(localPort),
          name(std::move(name)), options(options)
    {
    }

    // The order matters: while the Comm thread runs, a completion could still unlist and finish
    // the same records that abandonAll works on.
    ~Impl()
    {
        // Joins the Comm thread: no callback runs on this object afterwards.
        if (connected.load(std::memory_order_acquire))
            hub_unregister(&hub);
        // Sends the transport dropped unfinished: not delivered.
        pending.abandonAll();
    }

    // Runs on the Comm thread for each ping reply. Repeated answers from one node are kept as
    // separate entries, in order of arrival.
    void add_peer(CommType node, CommId port, std::uint32_t sequence)
    {
        boost::lock_guard<boost::mutex> guard(peerLock);
        peers.push_back(Peer{node, port, sequence, std::chrono::system_clock::now()});
        // Trims from the front, so the oldest answers go first: with maxPeers 64, the 65th entry
        // pushes out the first. A limit of 0 keeps nothing.
        if (peers.size() > options.maxPeers)
            peers.erase(peers.begin(), peers.begin() + static_cast<std::ptrdiff_t>(
                                                           peers.size() - options.maxPeers));
    }

    // The first recorded answer that matches; non-matching entries older than the
    // cut-off are dropped on the way.
    unsigned short matching_peer(CommType node, unsigned short port,
                                 std::chrono::system_clock::time_point cutoff)
    {
        boost::lock_guard<boost::mutex> guard(peerLock);
        for (auto it = peers.begin(); it != peers.end();) {
            const bool nodeMatches = it->node == kAnyNode || it->node == node;
            const bool portMatches = port == 0 || it->port == port;
            if (nodeMatches && portMatches)
                return it->port;
            // Younger entries that do not match stay, because a search for another node may still
            // want them. erase() returns the next entry, so the iterator advances in just one of
            // the branches.
            if (it->received < cutoff)
                it = peers.erase(it);
            else
                ++it;
        }
        return 0;
    }

    bool is_connected() const { return connected.load(std::memory_order_acquire); }

    static constexpr CommType kAnyNode = 1;

    mutable boost::mutex peerLock;
    std::vector<Peer> peers;
    // Null until connect() succeeds; read it only after is_connected() has returned true.
    hub_client_s* hub = nullptr;
    MessageCallback callback;
    unsigned short hubPort;
    CommType ownNode;
    unsigned short localPort;
    std::string name;
    // Set after hub, so that a thread that sees it also sees the client.
    std::atomic<bool> connected{false};
    CommunicationOptions options;
    // Records whose completion has not run yet, so that the destructor can finish those the
    // transport dropped.
    PendingCompletions pending;
};

Communication::Communication(unsigned short hubPort, CommType ownNode, unsigned short localPort,
                             const std::string& name, MessageCallback callback, bool defer,
                             const CommunicationOptions& options)
    : m_impl(
          std::make_unique<Impl>(hubPort, ownNode, localPort, name, std::move(callback), options))
{
    // If connect() throws here, the already built m_impl is destroyed with connected still false,
    // so its destructor does not unregister.
    if (!defer)
        connect();
}

// Defined here because the unique_ptr needs the complete Impl to delete it.
Communication::~Communication() = default;

void Communication::connect()
{
    if (m_impl->is_connected())
        return;
    int error = 0;
    // Messages may arrive before the client is stored below; on_transport_message itself uses only
    // the peer list and the callback, not hub.
    hub_client_s* hub = hub_register(m_impl->hubPort, m_impl->ownNode, m_impl->localPort,
                                     m_impl->name.c_str(), &Communication::on_transport_message,
                                     m_impl.get(), &error, m_impl->options.hub);
    if (error != 0 || !hub) {
        hub_unregister(&hub);
        throw std::runtime_error("Failure to create communication object. Error: " +
                                 std::to_string(error));
    }
    m_impl->hub = hub;
    // The release store pairs with the acquire load in is_connected(): a thread that reads true
    // also sees the hub pointer written above.
    m_impl->connected.store(true, std::memory_order_release);
}

bool Communication::wait_for_connection()
{
    if (!m_impl->is_connected())
        return false;
    const auto poll = std::chrono::milliseconds(m_impl->options.connectionPollMs);
    std::uint32_t state = hub_get_state(m_impl->hub);
    while (state == kHubRegistering) {
        std::this_thread::sleep_for(poll);
        state = hub_get_state(m_impl->hub);
    }
    // Any state other than registering ends the loop, but only kHubRegistered counts as success.
    return state == kHubRegistered;
}

bool Communication::wait_for_connection(std::chrono::milliseconds limit)
{
    if (!m_impl->is_connected())
        return false;
    const auto deadline = Clock::now() + limit;
    const auto poll = std::chrono::milliseconds(m_impl->options.connectionPollMs);
    std::uint32_t state = hub_get_state(m_impl->hub);
    // The state is read before the deadline is checked, so a limit of 0 still returns true for a
    // registration that is already complete.
    while (state == kHubRegistering) {
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        // The last sleep is cut to the time left: with a poll of 50 ms and 20 ms to go it sleeps
        // 20 ms, then reads the state a final time.
        std::this_thread::sleep_for(std::min<Clock::duration>(poll, deadline - now));
        state = hub_get_state(m_impl->hub);
    }
    return state == kHubRegistered;
}

bool Communication::is_connected() const
{
    return m_impl->is_connected();
}

std::uint32_t Communication::registration_state() const
{
    return m_impl->is_connected() ? hub_get_state(m_impl->hub) : 0;
}

unsigned short Communication::local_port() const
{
    return m_impl->is_connected() ? hub_get_local_port(m_impl->hub) : 0;
}

unsigned int Communication::new_sequence() const
{
    // Needs no client, so it also works before connect().
    return hub_new_sequence();
}

void Communication::send(CommType destination, unsigned short destinationPort,
                         unsigned int sequence, const Message& message, int timeoutMs)
{
    if (!m_impl->is_connected())
        throw send_failure(failureText(1));
    // Two references exist during the send, this one and the completion's. If the wait times out,
    // only this one is dropped, and the late completion still finds a live record.
    RecordRef<FutureStatus> record(std::make_unique<FutureStatus>());
    FutureStatus* forCompletion = record.share();
    forCompletion->pending = &m_impl->pending;
    // Listed before the hand-over, because the completion may run on the Comm thread before
    // hub_send returns.
    m_impl->pending.add(forCompletion);
    try {
        hub_send(m_impl->hub, destination, destinationPort,
                 static_cast<std::uint32_t>(message.type()), sequence, message.handle(),
                 &Communication::on_send_complete, forCompletion);
    } catch (...) {
        // After a throw no completion is expected to take over its reference, so the record is
        // unlisted and that reference dropped here; the local one goes as the stack unwinds.
        m_impl->pending.remove(forCompletion);
        misc::CStyleCallbackData::release(forCompletion);
        throw;
    }
    // The time-out counts from the moment the frame was handed over; computed in 64 bits.
    if (!await_result(record->future, timeoutMs, m_impl->options.sendPollUs))
        throw send_timeout();
    // The result is known to be ready here, so get() does not block.
    const int result = record->future.get();
    if (result != 0)
        throw send_failure(failureText(result));
}

boost::shared_future<int> Communication::send_async(CommType destination,
                                                    unsigned short destinationPort,
                                                    unsigned int sequence, const Message& message,
                                                    SendCompletion completion)
{
    if (!m_impl->is_connected()) {
        boost::promise<int> failed;
        // The shared state keeps the value after the local promise is gone, so the returned future
        // stays valid.
        failed.set_value(1);
        return boost::shared_future<int>(failed.get_future());
    }
    RecordRef<UserCallbackHolder> holder(
        std::make_unique<UserCallbackHolder>(std::move(completion)));
    boost::shared_future<int> future(holder->promise.get_future());
    // The completion owns this second reference; the local one ends with this function, which does
    // not wait, and the record then lives until the completion has run.
    UserCallbackHolder* forCompletion = holder.share();
    forCompletion->pending = &m_impl->pending;
    m_impl->pending.add(forCompletion);
    try {
        hub_send(m_impl->hub, destination, destinationPort,
                 static_cast<std::uint32_t>(message.type()), sequence, message.handle(),
                 &Communication::on_async_send_complete, forCompletion);
    } catch (...) {
        m_impl->pending.remove(forCompletion);
        misc::CStyleCallbackData::release(forCompletion);
        throw;
    }
    return future;
}

unsigned short Communication::find_peer(CommType node, unsigned short port, int timeoutMs)
{
    if (!m_impl->is_connected())
        return 0;
    const unsigned int sequence = new_sequence();
    // On the system clock, as the recorded arrival times are; the deadline below uses the steady
    // clock, so clock adjustments do not stretch or shorten the wait.
    const auto cutoff =
        std::chrono::system_clock::now() - std::chrono::milliseconds(m_impl->options.peerMaxAgeMs);
    // Fixed before the ping goes out: the send's own wait counts against it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    try {
        send(node, port, sequence, Message(kMsgPing), timeoutMs);
    } catch (const std::exception&) {
        // A failed or timed-out ping counts as no peer. A time-out of 0 or less therefore usually
        // ends here, unless the send's result is already there when it is checked.
        return 0;
    }
    const auto poll = std::chrono::milliseconds(m_impl->options.peerPollMs);
    for (;;) {
        // Searches before looking at the clock, so the list is checked at least once even if the
        // send used up the time. With a time-out of 500 ms and a send that took 200 ms, about 300
        // ms remain for polling.
        if (const unsigned short found = m_impl->matching_peer(node, port, cutoff))
            return found;
        const auto now = Clock::now();
        if (now >= deadline)
            return 0;
        std::this_thread::sleep_for(std::min<Clock::duration>(poll, deadline - now));
    }
}

bool Communication::is_peer_present(CommType node, unsigned short port, int timeoutMs)
{
    return find_peer(node, port, timeoutMs) != 0;
}

std::vector<Communication::Peer> Communication::peers() const
{
    // The copy is complete before the guard unlocks, so the caller can read it while new answers
    // arrive.
    boost::lock_guard<boost::mutex> guard(m_impl->peerLock);
    return m_impl->peers;
}

std::uint32_t Communication::on_transport_message(CommType sender, CommId senderPort,
                                                  std::uint32_t type, std::uint32_t sequence,
                                                  message_s* payload, void* user)
{
    auto* impl = static_cast<Impl*>(user);
    // Recorded before the callback check, so find_peer also works on an object without a message
    // callback; with one, the reply is passed on to it as well.
    if (type == kMsgPingReply)
        impl->add_peer(sender, senderPort, sequence);
    if (!impl->callback)
        return kTokenAccepted;
    // A payload that does not decode, or a handler that fails, must not end the Comm
    // thread: the message is dropped, logged, and the link keeps serving.
    try {
        const Message message(static_cast<MessageType>(type), payload);
        impl->callback(sender, senderPort, sequence, message);
    } catch (const std::exception& e) {
        logWarning() << "Message of type" << type << "from node" << sender << "port" << senderPort
                     << "not handled:" << e.what() << std::endl;
    } catch (...) {
        logWarning() << "Message of type" << type << "from node" << sender << "port" << senderPort
                     << "not handled: unknown exception" << std::endl;
    }
    // The transport gets the same answer whether the callback succeeded or threw.
    return kTokenAccepted;
}

void Communication::on_send_complete(int result, CommType, CommId, std::uint32_t, std::uint32_t,
                                     message_s*, void* user)
{
    RecordRef<FutureStatus> record = adopt<FutureStatus>(user);
    // Unlisted before this function's reference goes: if the sender has already timed out, that
    // reference is the last, and abandonAll must not be left with a released record.
    record->pending->remove(record.get());
    record->promise.set_value(result);
}

void Communication::on_async_send_complete(int result, CommType destination, CommId destinationPort,
                                           std::uint32_t type, std::uint32_t, message_s* payload,
                                           void* user)
{
    RecordRef<UserCallbackHolder> holder = adopt<UserCallbackHolder>(user);
    // Unlisted while the adopted reference still keeps the holder alive; that reference also
    // covers the completion call below.
    holder->pending->remove(holder.get());
    // The future is ready before the completion function runs.
    holder->promise.set_value(result);
    if (!holder->completion)
        return;
    // The caller's function runs on the Comm thread, so its exceptions are logged rather than
    // passed on to the transport; the future already holds the result and is not affected.
    try {
        const Message message(static_cast<MessageType>(type), payload);
        holder->completion(result, destination, destinationPort, message);
    } catch (const std::exception& e) {
        logWarning() << "Send completion for message of type" << type << "failed:" << e.what()
                     << std::endl;
    } catch (...) {
        logWarning() << "Send completion for message of type" << type << "failed: unknown exception"
                     << std::endl;
    }
}

}  // namespace comms
