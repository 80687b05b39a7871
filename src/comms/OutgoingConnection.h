#pragma once

// The outgoing side of the transport: one connection per send in flight, each running
// connect -> write the frame -> read the 4-byte receipt token, with a time-out on every
// wait and a number of immediate retries, each from a fresh connect. After a token 0 a
// connection goes back to an idle pool for its port. Every function here runs on the
// Comm thread.

#include "comms/CommunicationObj.h"
#include "comms/SendRequest.h"
#include "comms/WaitDeadline.h"

#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <cstdint>
#include <memory>

namespace detail {

// Shared by the I/O handler and the time-out handler of one wait: whichever runs first
// claims it; the other then does nothing.
class RacePreventer {
public:
    RacePreventer() : flag(std::make_shared<bool>(false)) {}
    // True for the first caller only.
    bool claim()
    {
        if (*flag)
            return false;
        *flag = true;
        return true;
    }

private:
    std::shared_ptr<bool> flag;
};

enum OutgoingState : std::uint32_t {
    kStateNew = 0,
    kStateRetry = 1,
    kStateConnecting = 2,
    kStateSending = 3,
    kStateGettingToken = 4,
    kStateFinished = 5,
    kStateStored = 6,
    kStateErrored = 7,
};

// The state's name in the time-out text.
const char* outgoing_state_name(std::uint32_t state);

class OutgoingConnection {
public:
    using SharedPointer = std::shared_ptr<OutgoingConnection>;

    OutgoingConnection(boost::asio::io_context& io, std::uint16_t port);
    // Logs a connection still in use or stopped before a final state, and frees an
    // attached request without completing it.
    ~OutgoingConnection();
    OutgoingConnection(const OutgoingConnection&) = delete;
    OutgoingConnection& operator=(const OutgoingConnection&) = delete;

    std::uint16_t port;
    boost::asio::ip::tcp::socket socket;
    // Time-out of the current wait.
    comms::WaitDeadline timer;
    // Bumped each time a wait is armed or ends.
    std::uint32_t generation = 0;
    // The flag of the current wait, claimed by its time-out.
    RacePreventer waitRace;
    std::unique_ptr<comms::SendRequest> request;
    std::array<std::uint8_t, 4> token{};
    int retries = 0;
    std::uint32_t state = kStateNew;
    bool connected = false;
    bool inUse = false;
};

}  // namespace detail

namespace comms {

// Queues the send or starts it at once; caller holds the comm object's lock.
void queue_or_start_outgoing(CommunicationObj comm, std::uint16_t port,
                             std::unique_ptr<SendRequest> request);

}  // namespace comms
