// libFuzzer target over the typed payloads of received hub messages: the hub header
// check, the string and fixed-size field readers and the dispatcher with the handlers
// the screenshot program registers (types 1, 7, 10 to 12, 47, 306, 400).
//
// Input layout (chosen so that the fuzzer reaches every decoder quickly):
//   byte 0  bits 0-3: the message type, an index into kTypes (15: the next 4 bytes)
//           bit 4: the fields start with a hub header to be checked and stripped
//           bits 5-7: how many fields are read before the message is dispatched
//   then    fields, each a length byte (255: a 2-byte little-endian length follows)
//           and that many bytes; the last one takes what is left
//
// What must hold, checked against a decoder written here with zlib's CRC-32:
//   - a handler is called exactly when its payload decodes, with the decoded values;
//   - a decoded string field re-encodes to the field's bytes (all of them when no bytes
//     follow the string inside the checked part);
//   - every failure is a Message::parse_failure, and a payload that is rejected leaves
//     the dispatch table as it was (same processors, same handlers) and calls nothing;
//   - a message read partly before dispatch decodes from its first field all the same
//     (the node notices read on from where the reader stands).

#include "comms/BindMemFn.h"
#include "comms/DumpDetail.h"
#include "comms/HubClient.h"
#include "comms/Message.h"
#include "comms/MessageContainer.h"
#include "comms/MessageDispatch.h"
#include "comms/MessageFields.h"

#include <zlib.h>
#include <boost/bind/bind.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr comms::MessageType kTypes[] = {comms::kMsgShutdown,
                                         comms::kMsgPing,
                                         comms::kMsgPingReply,
                                         comms::kMsgNotice10,
                                         comms::kMsgNotice11,
                                         comms::kMsgNotice12,
                                         comms::kMsgSetLogEncryptMode,
                                         comms::kMsgScreenshotSettings,
                                         comms::kMsgSystemStateDump,
                                         comms::kMsgScreenshotSettingsRequest,
                                         comms::kMsgUploadImageComplete,
                                         comms::kMsgWatchdogCheckIn,
                                         comms::kMsgRegister,
                                         comms::kMsgUnregister,
                                         static_cast<comms::MessageType>(0)};
constexpr int kRawTypeIndex = 15;
constexpr std::uint8_t kHeaderFlag = 0x10;
constexpr int kPreReadShift = 5;
constexpr std::uint8_t kLongLength = 255;
constexpr comms::CommType kOwnNode = 30;
constexpr comms::CommType kSender = 42;
constexpr unsigned short kSenderPort = 7;
constexpr unsigned int kSequence = 99;
// The widths of the header's seven fields: node, port, node, port, type, sequence, CRC.
constexpr std::size_t kHeaderFieldWidths[7] = {4, 2, 4, 2, 4, 4, 4};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// zlib's CRC-32 carried on over one more piece (zlib restarts on a null pointer, which an
// empty field may have).
std::uint32_t crcUpdate(std::uint32_t crc, const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return crc;
    return static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
}

std::uint32_t zlibCrc(const std::uint8_t* data, std::size_t size)
{
    return crcUpdate(0, data, size);
}

// The string a field holds, decoded here on its own: u32 n, n bytes, u32 CRC-32 of
// everything before the CRC; bytes after the string inside the checked part are allowed.
std::optional<std::string> expectString(const Bytes& field)
{
    if (field.size() < 8)
        return std::nullopt;
    const std::size_t checked = field.size() - 4;
    if (zlibCrc(field.data(), checked) != le32(field.data() + checked))
        return std::nullopt;
    const std::uint64_t n = le32(field.data());
    if (4 + n > checked)
        return std::nullopt;
    return std::string(field.begin() + 4, field.begin() + 4 + static_cast<std::size_t>(n));
}

template <typename T>
std::optional<T> expectFixed(const std::vector<Bytes>& fields, std::size_t index)
{
    if (index >= fields.size() || fields[index].size() != sizeof(T))
        return std::nullopt;
    T value;
    std::memcpy(&value, fields[index].data(), sizeof(T));
    return value;
}

// What the handlers saw, in order.
struct Calls {
    std::vector<std::string> events;
    std::string colour, tool;
    Basin::DumpDetail detail = Basin::kDumpSilent;
    int mode = 0;
    comms::CommType node = 0;
    unsigned short port = 0;
};

// Bound like the screenshot program binds its handlers.
class Recorder {
public:
    explicit Recorder(Calls& calls) : m_calls(calls) {}
    void settings(comms::CommType sender, comms::CommId port, std::uint32_t sequence,
                  std::string colour, std::string tool)
    {
        fromSender(sender, port, sequence, "306");
        m_calls.colour = std::move(colour);
        m_calls.tool = std::move(tool);
    }
    void dump(comms::CommType sender, comms::CommId port, std::uint32_t sequence,
              Basin::DumpDetail detail)
    {
        fromSender(sender, port, sequence, "400");
        m_calls.detail = detail;
    }
    void mode(comms::CommType sender, comms::CommId port, std::uint32_t sequence, int mode)
    {
        fromSender(sender, port, sequence, "47");
        m_calls.mode = mode;
    }
    void shutdownFrom(comms::CommType sender, unsigned short port, unsigned int sequence)
    {
        fromSender(sender, port, sequence, "shutdown_from");
    }
    void pingReply(comms::CommType sender, unsigned short port, unsigned int sequence)
    {
        fromSender(sender, port, sequence, "ping_reply");
    }
    void notice(const char* which, comms::CommType node, unsigned short port)
    {
        m_calls.events.push_back(which);
        m_calls.node = node;
        m_calls.port = port;
    }
    void shutdown() { m_calls.events.push_back("shutdown"); }

private:
    void fromSender(comms::CommType sender, unsigned short port, unsigned int sequence,
                    const char* event)
    {
        check(sender == kSender && port == kSenderPort && sequence == kSequence);
        m_calls.events.push_back(event);
    }
    Calls& m_calls;
};

struct Table {
    const comms::BaseMessageProc* settings;
    const comms::BaseMessageProc* dump;
    const comms::BaseMessageProc* mode;
    std::size_t slots[9];

    bool operator==(const Table& other) const
    {
        return settings == other.settings && dump == other.dump && mode == other.mode &&
               std::memcmp(slots, other.slots, sizeof slots) == 0;
    }
};

using SettingsProc = comms::MessageProc<comms::kMsgScreenshotSettings, std::string, std::string>;
using DumpProc = comms::MessageProc<comms::kMsgSystemStateDump, Basin::DumpDetail>;
using ModeProc = comms::MessageProc<comms::kMsgSetLogEncryptMode, int>;

Table snapshot(const comms::MessageDispatch& dispatch)
{
    Table table{dispatch.find_proc(comms::kMsgScreenshotSettings),
                dispatch.find_proc(comms::kMsgSystemStateDump),
                dispatch.find_proc(comms::kMsgSetLogEncryptMode),
                {}};
    const auto* settings = dynamic_cast<const SettingsProc*>(table.settings);
    const auto* dump = dynamic_cast<const DumpProc*>(table.dump);
    const auto* mode = dynamic_cast<const ModeProc*>(table.mode);
    check(settings && dump && mode);
    const std::size_t slots[9] = {settings->signal.num_slots(),
                                  dump->signal.num_slots(),
                                  mode->signal.num_slots(),
                                  dispatch.sig_shutdown.num_slots(),
                                  dispatch.sig_shutdown_from.num_slots(),
                                  dispatch.sig_ping_reply.num_slots(),
                                  dispatch.sig_notice_10.num_slots(),
                                  dispatch.sig_notice_11.num_slots(),
                                  dispatch.sig_notice_12.num_slots()};
    std::memcpy(table.slots, slots, sizeof slots);
    return table;
}

// The dispatcher as the screenshot program sets it up, plus the built-in signals.
struct Receiver {
    Calls calls;
    Recorder recorder{calls};
    comms::MessageDispatch dispatch;

    Receiver()
    {
        using namespace boost::placeholders;
        dispatch.sig_shutdown.connect(boost::bind(&Recorder::shutdown, &recorder));
        dispatch.sig_shutdown_from.connect(
            boost::bind(&Recorder::shutdownFrom, &recorder, _1, _2, _3));
        dispatch.sig_ping_reply.connect(boost::bind(&Recorder::pingReply, &recorder, _1, _2, _3));
        dispatch.sig_notice_10.connect(boost::bind(&Recorder::notice, &recorder, "10", _1, _2));
        dispatch.sig_notice_11.connect(boost::bind(&Recorder::notice, &recorder, "11", _1, _2));
        dispatch.sig_notice_12.connect(boost::bind(&Recorder::notice, &recorder, "12", _1, _2));
        dispatch.register_handler<comms::kMsgScreenshotSettings, std::string, std::string>(
            comms::detail::bind_mem_fn_helper(&recorder, &Recorder::settings));
        dispatch.register_handler<comms::kMsgSystemStateDump, Basin::DumpDetail>(
            comms::detail::bind_mem_fn_helper(&recorder, &Recorder::dump));
        dispatch.register_handler<comms::kMsgSetLogEncryptMode, int>(
            comms::detail::bind_mem_fn_helper(&recorder, &Recorder::mode));
    }
};

std::vector<Bytes> splitFields(const std::uint8_t* data, std::size_t size)
{
    std::vector<Bytes> fields;
    std::size_t at = 0;
    while (at < size) {
        std::size_t length = data[at++];
        if (length == kLongLength && at + 2 <= size) {
            length = std::size_t(data[at]) | std::size_t(data[at + 1]) << 8;
            at += 2;
        }
        length = std::min(length, size - at);
        fields.emplace_back(data + at, data + at + length);
        at += length;
    }
    return fields;
}

// A decoded string written again must give the field's bytes back.
void checkReencodes(const Bytes& field, const std::string& decoded)
{
    comms::Message written(comms::kMsgScreenshotSettings);
    comms::serialized_write(written, decoded);
    std::uint32_t size = 0;
    const std::uint8_t* bytes = nullptr;
    check(written.next_field(&size, &bytes));
    check(size == decoded.size() + 8);
    check(std::memcmp(bytes, field.data(), 4 + decoded.size()) == 0);
    if (field.size() == size)
        check(std::memcmp(bytes, field.data(), size) == 0);
    std::string again;
    written.rewind();
    comms::serialized_read(written, again);
    check(again == decoded);
}

// The events the handlers must have seen for this payload; empty optional: it must be
// rejected with a parse_failure.
// The node notices read from the read position (a received message starts at its first
// field); the processors rewind first.
std::optional<std::vector<std::string>> expectedEvents(comms::MessageType type,
                                                       const std::vector<Bytes>& fields,
                                                       std::size_t readPosition, Calls& expected)
{
    switch (type) {
    case comms::kMsgShutdown: return std::vector<std::string>{"shutdown", "shutdown_from"};
    case comms::kMsgPingReply: return std::vector<std::string>{"ping_reply"};
    case comms::kMsgNotice10:
    case comms::kMsgNotice11:
    case comms::kMsgNotice12: {
        const auto node = expectFixed<comms::CommType>(fields, readPosition);
        if (!node)
            return std::nullopt;
        const auto port = expectFixed<unsigned short>(fields, readPosition + 1);
        if (!port)
            return std::nullopt;
        expected.node = *node;
        expected.port = *port;
        return std::vector<std::string>{std::to_string(static_cast<int>(type))};
    }
    case comms::kMsgSetLogEncryptMode: {
        const auto mode = expectFixed<int>(fields, 0);
        if (!mode)
            return std::nullopt;
        expected.mode = *mode;
        return std::vector<std::string>{"47"};
    }
    case comms::kMsgSystemStateDump: {
        const auto detail = expectFixed<Basin::DumpDetail>(fields, 0);
        if (!detail)
            return std::nullopt;
        expected.detail = *detail;
        return std::vector<std::string>{"400"};
    }
    case comms::kMsgScreenshotSettings: {
        if (fields.size() < 2)
            return std::nullopt;
        const auto colour = expectString(fields[0]);
        const auto tool = colour ? expectString(fields[1]) : std::nullopt;
        if (!tool)
            return std::nullopt;
        expected.colour = *colour;
        expected.tool = *tool;
        checkReencodes(fields[0], *colour);
        checkReencodes(fields[1], *tool);
        return std::vector<std::string>{"306"};
    }
    default: return std::vector<std::string>{};
    }
}

// The hub header as the hub writes it: seven little-endian parts, the last the CRC-32 of
// the payload parts' bytes.
std::vector<Bytes> hubHeader(comms::MessageType type, const std::vector<Bytes>& payload)
{
    std::uint32_t crc = 0;
    for (const Bytes& field : payload)
        crc = crcUpdate(crc, field.data(), field.size());
    const std::uint32_t values[7] = {
        kOwnNode, 0, kSender, kSenderPort, static_cast<std::uint32_t>(type), kSequence, crc};
    std::vector<Bytes> header;
    for (int i = 0; i < 7; ++i) {
        const std::uint8_t bytes[4] = {std::uint8_t(values[i]), std::uint8_t(values[i] >> 8),
                                       std::uint8_t(values[i] >> 16),
                                       std::uint8_t(values[i] >> 24)};
        header.emplace_back(bytes, bytes + kHeaderFieldWidths[i]);
    }
    return header;
}

// Checks the header of a message that carries one, as the receiving side does, and
// strips it. False when the header is refused.
bool checkAndStripHeader(message_s* msg, comms::MessageType& type, const std::vector<Bytes>& fields)
{
    std::uint32_t destId, srcId, rawType, sequence;
    std::uint16_t destPort, srcPort;
    const int verdict =
        hub_check_header(msg, &destId, &destPort, &srcId, &srcPort, &rawType, &sequence);
    // The header is good exactly when the first seven fields have its widths and the
    // last of them matches the CRC-32 of the rest.
    int expected = 0;
    for (int i = 0; i < 7 && expected == 0; ++i)
        if (static_cast<std::size_t>(i) >= fields.size() ||
            fields[i].size() != kHeaderFieldWidths[i])
            expected = i + 1;
    if (expected == 0) {
        std::uint32_t crc = 0;
        for (std::size_t i = 7; i < fields.size(); ++i)
            crc = crcUpdate(crc, fields[i].data(), fields[i].size());
        if (crc != le32(fields[6].data()))
            expected = 8;
    }
    check(verdict == expected);
    if (verdict != 0)
        return false;
    check(rawType == le32(fields[4].data()) && srcId == le32(fields[2].data()));
    type = static_cast<comms::MessageType>(rawType);
    for (int i = 0; i < 7; ++i)
        check(message_remove_part(msg, 0) == 0);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t control = data[0];
    std::size_t at = 1;
    comms::MessageType type = kTypes[0];
    if ((control & 0x0F) == kRawTypeIndex) {
        if (size < 5)
            return 0;
        type = static_cast<comms::MessageType>(le32(data + 1));
        at = 5;
    } else {
        type = kTypes[control & 0x0F];
    }
    std::vector<Bytes> fields = splitFields(data + at, size - at);

    // Without the flag the fields are a payload behind a good header, which must pass.
    const bool withHeader = (control & kHeaderFlag) != 0;
    if (!withHeader) {
        std::vector<Bytes> framed = hubHeader(type, fields);
        framed.insert(framed.end(), fields.begin(), fields.end());
        fields = std::move(framed);
    }
    comms::MessagePtr container(message_create());
    for (const Bytes& field : fields)
        message_add_part(container.get(), static_cast<std::uint32_t>(field.size()), field.data());
    const bool accepted = checkAndStripHeader(container.get(), type, fields);
    check(accepted || withHeader);
    if (!accepted)
        return 0;
    fields.erase(fields.begin(), fields.begin() + 7);

    Receiver receiver;
    const Table before = snapshot(receiver.dispatch);
    const comms::Message message(type, container.get());
    const int preRead = control >> kPreReadShift;
    std::uint32_t skippedSize = 0;
    const std::uint8_t* skipped = nullptr;
    for (int i = 0; i < preRead; ++i)
        message.next_field(&skippedSize, &skipped);

    Calls expected;
    const auto events =
        expectedEvents(type, fields, std::min<std::size_t>(preRead, fields.size()), expected);
    bool rejected = false;
    try {
        receiver.dispatch.on_message(kSender, kSenderPort, kSequence, message);
    } catch (const comms::Message::parse_failure&) {
        rejected = true;
    }
    // No processor appears for a type that had none, none goes, no handler is lost.
    check(snapshot(receiver.dispatch) == before);
    if (type != comms::kMsgScreenshotSettings && type != comms::kMsgSystemStateDump &&
        type != comms::kMsgSetLogEncryptMode)
        check(receiver.dispatch.find_proc(type) == nullptr);
    if (!events) {
        check(rejected && receiver.calls.events.empty());
        return 0;
    }
    check(!rejected && receiver.calls.events == *events);
    check(receiver.calls.colour == expected.colour && receiver.calls.tool == expected.tool);
    check(receiver.calls.detail == expected.detail && receiver.calls.mode == expected.mode);
    check(receiver.calls.node == expected.node && receiver.calls.port == expected.port);
    return 0;
}
