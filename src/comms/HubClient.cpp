/*
 * Keeps a node registered with the hub and wraps its traffic in the hub header. hub_register
 * starts the transport and the first registration; each result then schedules the next through
 * call_later, until the state says the node is leaving. Outgoing messages pass through hub_send,
 * which parks a copy in contexts until hub_on_send_complete takes it out, and incoming ones
 * through hub_on_receive, which strips the header before the user's callback. Where both mutexes
 * are needed, the state lock comes first and contextsLock second.
 */
#include "comms/HubClient.h"

#include "common/chatter_lib/LogLine.h"
#include "comms/LittleEndian.h"
#include "comms/MessageContainer.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct SendContext {
    hub_client_s* hub = nullptr;
    comms::MessagePtr message;  // the transport's copy, header included
    comms::HubSendDone done = nullptr;
    void* user = nullptr;
};

struct HubHeader {
    std::uint32_t destId = 0;
    std::uint16_t destPort = 0;
    std::uint32_t srcId = 0;
    std::uint16_t srcPort = 0;
    std::uint32_t type = 0;
    std::uint32_t sequence = 0;
    std::uint32_t checksum = 0;
};

}  // namespace

// The name, ids, callback and options are written only in hub_register, before a receive handler
// gets past the state lock, so handlers read them without holding it. Each pending SendContext
// points back here, so the handle must outlive the transport.
struct hub_client_s {
    comms::CommType ownId = 0;
    comms::CommId ownPort = 0;
    comms::CommunicationObj transport = nullptr;
    std::vector<char> name;
    std::uint32_t state = comms::kHubRegistering;
    std::mutex lock;  // guards the state
    std::uint16_t hubPort = 0;
    comms::HubReceiveCallback callback = nullptr;
    void* user = nullptr;
    std::uint32_t seed = 0;
    comms::HubClientOptions options;

    // Sends whose completion has not come yet; those the transport drops at teardown
    // are freed with the handle.
    std::mutex contextsLock;
    std::map<SendContext*, std::unique_ptr<SendContext>> contexts;
};

namespace {

using Guard = std::lock_guard<std::mutex>;

// Reads the seven header fields with their widths; 0, or the number (from 1) of the
// first part that is missing or has another width. On failure *header is unchanged.
int read_header(message_s* msg, HubHeader* header)
{
    std::array<std::uint8_t, 4> fields[comms::kHubHeaderParts];
    static const std::uint32_t widths[comms::kHubHeaderParts] = {4, 2, 4, 2, 4, 4, 4};
    message_rewind(msg);
    for (int i = 0; i < comms::kHubHeaderParts; ++i) {
        // A second part of 4 bytes instead of 2, for example, fails at i = 1 and returns 2.
        if (message_next_part_copy(msg, widths[i], fields[i].data()) != 0)
            return i + 1;
    }
    header->destId = comms::readU32le(fields[0].data());
    header->destPort = comms::readU16le(fields[1].data());
    header->srcId = comms::readU32le(fields[2].data());
    header->srcPort = comms::readU16le(fields[3].data());
    header->type = comms::readU32le(fields[4].data());
    header->sequence = comms::readU32le(fields[5].data());
    header->checksum = comms::readU32le(fields[6].data());
    return 0;
}

void insert_u32(message_s* msg, int index, std::uint32_t value)
{
    std::uint8_t bytes[4];
    comms::writeU32le(bytes, value);
    message_insert_part(msg, index, sizeof bytes, bytes);
}

void insert_u16(message_s* msg, int index, std::uint16_t value)
{
    std::uint8_t bytes[2];
    comms::writeU16le(bytes, value);
    message_insert_part(msg, index, sizeof bytes, bytes);
}

void insert_header(message_s* msg, const HubHeader& header)
{
    // Ascending order matters: each insertion pushes the payload back by one, so after index 6 its
    // first part sits at index 7, where hub_check_header starts its checksum.
    insert_u32(msg, 0, header.destId);
    insert_u16(msg, 1, header.destPort);
    insert_u32(msg, 2, header.srcId);
    insert_u16(msg, 3, header.srcPort);
    insert_u32(msg, 4, header.type);
    insert_u32(msg, 5, header.sequence);
    insert_u32(msg, 6, header.checksum);
}

void strip_header(message_s* msg)
{
    // The parts behind a removed one move up, so index 0 is the next header part each time. The
    // caller must know that all seven are there, or payload would go too.
    for (int i = 0; i < comms::kHubHeaderParts; ++i)
        message_remove_part(msg, 0);
    message_rewind(msg);
}

void hub_on_send_complete(int status, void* user)
{
    auto* key = static_cast<SendContext*>(user);
    std::unique_ptr<SendContext> context;
    {
        Guard guard(key->hub->contextsLock);
        auto it = key->hub->contexts.find(key);
        if (it == key->hub->contexts.end())
            return;
        // Ownership leaves the map so that the completion runs without contextsLock. Registration
        // completions take the state lock, and send_registration holds that lock while hub_send
        // takes contextsLock; calling them under contextsLock would reverse the order and could
        // deadlock.
        context = std::move(it->second);
        key->hub->contexts.erase(it);
    }
    if (!context->done)
        return;
    // The destination, type and sequence are read back from the copy's own header, which is then
    // removed so that done sees the bare payload.
    HubHeader header;
    read_header(context->message.get(), &header);
    strip_header(context->message.get());
    context->done(status, header.destId, header.destPort, header.type, header.sequence,
                  context->message.get(), context->user);
}

void hub_on_register_complete(int status, comms::CommType, comms::CommId, std::uint32_t,
                              std::uint32_t, message_s*, void* user);

// Under the state lock, so that an unregistration cannot slip in between the check
// of the state and the send.
void send_registration(hub_client_s* hub)
{
    comms::MessagePtr msg(message_create());
    // The field is 20 bytes, zero-padded: a 3-character name leaves 17 zeros, while a 25-character
    // name is cut to its first 20 with no terminator.
    std::array<char, comms::kNodeNameSize> field{};
    std::memcpy(field.data(), hub->name.data(), comms::kNodeNameSize);
    message_add_part(msg.get(), comms::kNodeNameSize, field.data());
    hub_send(hub, comms::kHubNodeId, comms::kHubNodePort, comms::kMessageTypeRegister,
             hub_new_sequence(), msg.get(), hub_on_register_complete, hub);
}

void hub_reregister(void* user)
{
    auto* hub = static_cast<hub_client_s*>(user);
    Guard guard(hub->lock);
    // A node that is leaving is not registered again.
    if (hub->state == comms::kHubUnregistering || hub->state == comms::kHubUnregistered)
        return;
    send_registration(hub);
}

void hub_on_register_complete(int status, comms::CommType, comms::CommId, std::uint32_t,
                              std::uint32_t, message_s*, void* user)
{
    auto* hub = static_cast<hub_client_s*>(user);
    Guard guard(hub->lock);
    // A late registration result must not overwrite the leaving states, or hub_unregister could
    // miss the end it polls for and the cycle would start again.
    if (hub->state == comms::kHubUnregistering || hub->state == comms::kHubUnregistered)
        return;
    std::uint32_t delayMs;
    if (status == 0) {
        hub->state = comms::kHubRegistered;
        delayMs = hub->options.reregisterIntervalMs;
    } else {
        hub->state = comms::kHubRegistrationFailed;
        delayMs = hub->options.reregisterAfterFailureMs;
    }
    // Each result schedules one repeat, so the chain never branches: with the defaults it
    // continues 5000 ms after a delivery and 50 ms after a failure.
    call_later(hub->transport, delayMs, hub_reregister, hub);
}

// Marks the node unregistered whatever the status, so a failed delivery ends the wait in
// hub_unregister just as a delivered one does.
void hub_on_unregister_complete(int, comms::CommType, comms::CommId, std::uint32_t, std::uint32_t,
                                message_s*, void* user)
{
    auto* hub = static_cast<hub_client_s*>(user);
    chatter_printf_debug(" ------------- Unregistered callback ------------------        \n");
    Guard guard(hub->lock);
    hub->state = comms::kHubUnregistered;
}

std::uint32_t hub_on_receive(comms::CommunicationObj, message_s* msg, void* user)
{
    auto* hub = static_cast<hub_client_s*>(user);
    {
        Guard ready(hub->lock);  // hub_register has finished setting up
    }
    if (!hub->callback)
        return comms::kTokenAccepted;
    // A frame without a well-formed header is dropped (and still accepted): its fields
    // would be guesses.
    HubHeader header;
    if (const int bad = read_header(msg, &header)) {
        chatter_printf_critical("ZadIdirovadovadiVir: Got invalid message! (%d)\n", bad);
        return comms::kTokenAccepted;
    }
    strip_header(msg);
    const bool forUs = header.destId == hub->ownId || header.destPort == hub->ownPort;
    if (forUs && header.type == comms::kMessageTypePing) {
        // Under the state lock, like the registration: a node that is leaving answers no
        // ping, and hub_unregister cannot begin its teardown between the check and the send.
        Guard guard(hub->lock);
        // The answer repeats the ping's sequence and payload; hub_send copies msg, so the callback
        // below still receives the ping.
        if (hub->state != comms::kHubUnregistering && hub->state != comms::kHubUnregistered)
            hub_send(hub, header.srcId, header.srcPort, comms::kMessageTypePingAnswer,
                     header.sequence, msg, nullptr, nullptr);
    }
    // Called after the state lock is released: std::mutex is not recursive, so a callback that
    // asked for hub_get_state under it would block itself.
    hub->callback(header.srcId, header.srcPort, header.type, header.sequence, msg, hub->user);
    return comms::kTokenAccepted;
}

int state_of(hub_client_s* hub)
{
    Guard guard(hub->lock);
    return static_cast<int>(hub->state);
}

}  // namespace

hub_client_s* hub_register(std::uint16_t hubPort, comms::CommType ownId, std::uint16_t localPort,
                           const char* name, comms::HubReceiveCallback callback, void* user,
                           int* error, const comms::HubClientOptions& options)
{
    if (error)
        *error = 0;
    auto hub = std::make_unique<hub_client_s>();
    const std::size_t nameLength = name ? std::strlen(name) : 0;
    // At least 20 zeroed bytes, since send_registration copies 20 whatever the name's length; a
    // null name is treated as an empty one.
    hub->name.assign(std::max<std::size_t>(comms::kNodeNameSize, nameLength + 1), '\0');
    if (nameLength > 0)
        std::memcpy(hub->name.data(), name, nameLength);
    hub->hubPort = hubPort;
    hub->ownId = ownId;
    hub->callback = callback;
    hub->user = user;
    hub->options = options;
    hub->state = comms::kHubRegistering;

    // A frame may arrive as soon as the transport listens; its handler waits for this
    // lock, so it sees the transport and the own port.
    std::unique_lock<std::mutex> guard(hub->lock);
    if (create_communication(ownId, localPort, &hub->transport, hub_on_receive, hub.get(),
                             options.transport) != 0) {
        if (error)
            *error = 1;
        return nullptr;
    }
    // With localPort 0 the transport picks the port, so it is read back; hub_send writes it as the
    // source port, so this comes before the first registration.
    hub->ownPort = communication_port(hub->transport);
    hub->seed = static_cast<std::uint32_t>(std::time(nullptr));
    std::srand(hub->seed);
    try {
        send_registration(hub.get());
    } catch (...) {
        // The transport runs with the handle as its user pointer: it stops before the
        // handle goes, and without the lock, which its handlers wait for.
        guard.unlock();
        destroy_communication(&hub->transport);
        throw;
    }
    return hub.release();
}

void hub_unregister(hub_client_s** handle)
{
    if (!handle || !*handle)
        return;
    hub_client_s* hub = *handle;
    chatter_printf_debug(" ------------- UNregistering with hub ------------------        \n");
    {
        // Set before the request goes out so that a waiting repeat or a late result gives up. The
        // lock is dropped again at once, because hub_on_unregister_complete needs it to end the
        // wait below.
        Guard guard(hub->lock);
        hub->state = comms::kHubUnregistering;
    }
    {
        comms::MessagePtr empty(message_create());
        hub_send(hub, comms::kHubNodeId, comms::kHubNodePort, comms::kMessageTypeUnregister,
                 hub_new_sequence(), empty.get(), hub_on_unregister_complete, hub);
    }
    for (int poll = 0;
         poll < hub->options.unregisterWaitPolls && state_of(hub) != comms::kHubUnregistered;
         ++poll)
        std::this_thread::sleep_for(std::chrono::milliseconds(hub->options.unregisterPollMs));

    // Ends any repeat still waiting; sends still under way get no completion. The
    // handle's transport stays as it is until the Comm thread has stopped, so a handler
    // still running there never sees it cleared.
    comms::CommunicationObj transport = hub->transport;
    destroy_communication(&transport);
    std::unique_ptr<hub_client_s> owned(hub);
    *handle = nullptr;
}

// Takes only contextsLock, so it can be called with or without the state lock held. The caller
// keeps its payload, and a null one sends the header alone.
void hub_send(hub_client_s* hub, comms::CommType destId, comms::CommId destPort, std::uint32_t type,
              std::uint32_t sequence, message_s* payload, comms::HubSendDone completion, void* user)
{
    auto context = std::make_unique<SendContext>();
    context->hub = hub;
    context->message.reset(payload ? message_copy(payload) : message_create());
    context->done = completion;
    context->user = user;
    HubHeader header;
    header.destId = destId;
    header.destPort = destPort;
    header.srcId = hub->ownId;
    header.srcPort = hub->ownPort;
    header.type = type;
    header.sequence = sequence;
    // Taken before the header goes in, so the range from 0 covers exactly the payload parts.
    header.checksum = message_parts_crc(context->message.get(), 0, -1);
    insert_header(context->message.get(), header);
    message_rewind(context->message.get());

    SendContext* key = context.get();
    message_s* frame = context->message.get();
    {
        Guard guard(hub->contextsLock);
        // The entry must be in the map before send_message, because the completion may run on the
        // Comm thread before that call returns; finding no entry, it would return without calling
        // done.
        hub->contexts.emplace(key, std::move(context));
    }
    send_message(hub->transport, frame, hub->hubPort, hub_on_send_complete, key);
}

std::uint32_t hub_get_state(hub_client_s* hub)
{
    return static_cast<std::uint32_t>(state_of(hub));
}

std::uint16_t hub_get_local_port(hub_client_s* hub)
{
    return communication_port(hub->transport);
}

// Draws from the process-wide std::rand that hub_register seeds, so values lie between 0 and
// RAND_MAX and can repeat.
std::uint32_t hub_new_sequence()
{
    return static_cast<std::uint32_t>(std::rand());
}

// Leaves the message's parts in place. Codes 1 to 7 leave the outputs at zero, while code 8 leaves
// them filled with the fields as read.
int hub_check_header(message_s* msg, std::uint32_t* destId, std::uint16_t* destPort,
                     std::uint32_t* srcId, std::uint16_t* srcPort, std::uint32_t* type,
                     std::uint32_t* sequence)
{
    *destId = 0;
    *destPort = 0;
    *srcId = 0;
    *srcPort = 0;
    *type = 0;
    *sequence = 0;
    HubHeader header;
    if (const int bad = read_header(msg, &header)) {
        chatter_printf_critical("ZadIdirovadovadiVir: Got invalid message! (%d)\n", bad);
        return bad;
    }
    *destId = header.destId;
    *destPort = header.destPort;
    *srcId = header.srcId;
    *srcPort = header.srcPort;
    *type = header.type;
    *sequence = header.sequence;
    // Starts at part 7, behind the header, and so covers the same parts hub_send summed before
    // inserting it.
    const std::uint32_t computed = message_parts_crc(msg, comms::kHubHeaderParts, -1);
    if (computed != header.checksum) {
        chatter_printf_critical("ZadIdirovadovadiVir: Got invalid crc! (8)\n");
        chatter_printf_critical("ZadIdirovadovadiVir: %u != %u!\n", computed, header.checksum);
        return 8;
    }
    return 0;
}

int hub_build_header(message_s* msg, ...)
{
    va_list args;
    va_start(args, msg);
    HubHeader header;
    header.destId = va_arg(args, unsigned int);
    // Short arguments are promoted when passed through the ellipsis, so the ports are read as
    // unsigned int and then narrowed: 70000 would become 4464.
    header.destPort = static_cast<std::uint16_t>(va_arg(args, unsigned int));
    header.srcId = va_arg(args, unsigned int);
    header.srcPort = static_cast<std::uint16_t>(va_arg(args, unsigned int));
    header.type = va_arg(args, unsigned int);
    header.sequence = va_arg(args, unsigned int);
    va_end(args);
    header.checksum = message_parts_crc(msg, 0, -1);
    insert_header(msg, header);
    return 0;
}
