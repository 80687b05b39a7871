#pragma once

// The program's connection to the suite's hub. It registers the program as a node
// through the hub registration client (which owns the transport and its Comm thread and
// keeps the registration fresh), sends typed messages, either blocking with a time-out
// or asynchronously with a shared future and an optional completion, and hands every
// message the hub routes here to one message callback. Destroying a connected object
// unregisters from the hub (waiting about a second at most) and stops the Comm thread.
//
// The message callback, the completion functions and every decoding run on the Comm
// thread; the blocking send must never be called there (it could only time out).

#include "comms/CommunicationObj.h"
#include "comms/CommunicationOptions.h"
#include "comms/Message.h"
#include "comms/MessageCallback.h"
#include "comms/UserCallbackHolder.h"

#include <boost/core/noncopyable.hpp>
#include <boost/thread/future.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace comms {

class Communication : private boost::noncopyable {
public:
    class send_failure : public std::runtime_error {
    public:
        explicit send_failure(const std::string& what) : std::runtime_error(what) {}
    };
    class send_timeout : public send_failure {
    public:
        send_timeout() : send_failure("Timeout reached.") {}
    };

    // One answer to a ping, as find_peer searches them.
    struct Peer {
        CommType node = 0;
        CommId port = 0;
        std::uint32_t sequence = 0;
        std::chrono::system_clock::time_point received;
    };

    // Registers with the hub at once unless defer is set. Throws std::runtime_error
    // "Failure to create communication object. Error: <code>" when the registration
    // client cannot be created; the object then does not exist.
    Communication(unsigned short hubPort, CommType ownNode, unsigned short localPort,
                  const std::string& name, MessageCallback callback, bool defer = false,
                  const CommunicationOptions& options = CommunicationOptions());
    virtual ~Communication();

    // Registers with the hub unless already connected; throws as the constructor does.
    void connect();
    // Waits while the first registration is pending (no limit) and tells whether it
    // succeeded. False on an object that never connected.
    bool wait_for_connection();
    // The same, giving up after limit: false while still pending then.
    bool wait_for_connection(std::chrono::milliseconds limit);
    bool is_connected() const;
    // The registration client's state (1 registering ... 5 unregistered); 0 when not
    // connected.
    std::uint32_t registration_state() const;
    // The port this program listens on; 0 when not connected.
    unsigned short local_port() const;
    unsigned int new_sequence() const;

    // Returns once the hub took the frame; throws send_timeout when the result misses
    // the time-out (the delivery goes on) and send_failure when it was not delivered
    // (also on an object that is not connected). Never on the Comm thread.
    void send(CommType destination, unsigned short destinationPort, unsigned int sequence,
              const Message& message, int timeoutMs);
    // The delivery result (0 delivered, 1 not) as a shared future, set before the
    // completion runs. Not connected: a future holding 1 at once, nothing sent and the
    // completion not called.
    boost::shared_future<int> send_async(CommType destination, unsigned short destinationPort,
                                         unsigned int sequence, const Message& message,
                                         SendCompletion completion = SendCompletion());

    // Pings node (port 0: any port) and waits up to the time-out for an answer from it
    // (or from node 1, which matches any node); the answering port, 0 when none.
    unsigned short find_peer(CommType node, unsigned short port, int timeoutMs);
    bool is_peer_present(CommType node, unsigned short port, int timeoutMs);
    // A copy of the recorded ping answers, oldest first.
    std::vector<Peer> peers() const;

    class Impl;

private:
    static std::uint32_t on_transport_message(CommType sender, CommId senderPort,
                                              std::uint32_t type, std::uint32_t sequence,
                                              message_s* payload, void* user);
    static void on_send_complete(int result, CommType destination, CommId destinationPort,
                                 std::uint32_t type, std::uint32_t sequence, message_s* payload,
                                 void* user);
    static void on_async_send_complete(int result, CommType destination, CommId destinationPort,
                                       std::uint32_t type, std::uint32_t sequence,
                                       message_s* payload, void* user);

    std::unique_ptr<Impl> m_impl;
};

}  // namespace comms
