#pragma once

// The hub registration client: makes the program a node of the suite. It creates the
// transport, registers the node with the hub under its name and keeps the registration
// fresh, puts the seven-part address header in front of every outgoing message and
// strips it from every incoming one, answers the hub's pings and unregisters at the end.
//
// Hub header, one little-endian field per part, the payload parts following:
//   0 destination node (4 bytes)   1 destination port (2)   2 source node (4)
//   3 source port (2)              4 message type (4)       5 sequence (4)
//   6 CRC-32 of the payload parts' bytes, lengths excluded (4; 0 without payload)

#include "comms/CommunicationObj.h"
#include "comms/TransportOptions.h"

#include <cstdint>

struct message_s;
struct hub_client_s;

namespace comms {

constexpr CommType kHubNodeId = 3;
constexpr CommId kHubNodePort = 0;
constexpr std::uint32_t kMessageTypeRegister = 2;
constexpr std::uint32_t kMessageTypeUnregister = 3;
constexpr std::uint32_t kMessageTypePing = 6;
constexpr std::uint32_t kMessageTypePingAnswer = 7;
constexpr std::uint32_t kNodeNameSize = 20;
constexpr int kHubHeaderParts = 7;

constexpr std::uint32_t kReregisterIntervalMs = 5000;  // after a delivered registration
constexpr std::uint32_t kReregisterAfterFailureMs = 50;  // after a failed one
constexpr int kUnregisterWaitPolls = 100;  // about 1 s in all
constexpr std::uint32_t kUnregisterPollMs = 10;

enum HubState : std::uint32_t {
    kHubRegistering = 1,
    kHubRegistrationFailed = 2,
    kHubRegistered = 3,
    kHubUnregistering = 4,
    kHubUnregistered = 5,
};

struct HubClientOptions {
    std::uint32_t reregisterIntervalMs = kReregisterIntervalMs;
    std::uint32_t reregisterAfterFailureMs = kReregisterAfterFailureMs;
    int unregisterWaitPolls = kUnregisterWaitPolls;
    std::uint32_t unregisterPollMs = kUnregisterPollMs;
    TransportOptions transport;
};

// A received message, its header removed; runs on the Comm thread and the payload is
// destroyed when it returns. The result is ignored.
using HubReceiveCallback = std::uint32_t (*)(CommType sourceId, CommId sourcePort,
                                             std::uint32_t type, std::uint32_t sequence,
                                             message_s* payload, void* user);
// Completion of hub_send: status 0 delivered, 1 failed; payload is the sent message
// without its header, destroyed when the completion returns.
using HubSendDone = void (*)(int status, CommType destId, CommId destPort, std::uint32_t type,
                             std::uint32_t sequence, message_s* payload, void* user);

}  // namespace comms

// The handle with the transport running and the first registration under way, or null
// with *error = 1 when the transport cannot be created.
hub_client_s* hub_register(std::uint16_t hubPort, comms::CommType ownId, std::uint16_t localPort,
                           const char* name, comms::HubReceiveCallback callback, void* user,
                           int* error,
                           const comms::HubClientOptions& options = comms::HubClientOptions());
// Unregisters (waiting about 1 s at most for the hub), destroys the transport, frees
// the handle and sets *hub to null. Never call it on the Comm thread.
void hub_unregister(hub_client_s** hub);
// Sends a copy of payload with the header in front to the hub; completion may be null.
void hub_send(hub_client_s* hub, comms::CommType destId, comms::CommId destPort, std::uint32_t type,
              std::uint32_t sequence, message_s* payload, comms::HubSendDone completion,
              void* user);
std::uint32_t hub_get_state(hub_client_s* hub);
std::uint16_t hub_get_local_port(hub_client_s* hub);
std::uint32_t hub_new_sequence();
// 0: the seven header parts are in place with their widths and the checksum matches;
// 1 to 7: the first header part missing or of another width; 8: checksum mismatch.
int hub_check_header(message_s* msg, std::uint32_t* destId, std::uint16_t* destPort,
                     std::uint32_t* srcId, std::uint16_t* srcPort, std::uint32_t* type,
                     std::uint32_t* sequence);
// Inserts the header in front of the payload: destId, destPort, srcId, srcPort, type,
// sequence follow as unsigned int arguments.
int hub_build_header(message_s* msg, ...);
