// The message handler's built-in signals and the dispatcher's typed processors: order of
// the signals, decoding of the payloads, several handlers per type, the duplicate
// registration, payloads that do not decode and types without a processor.

#include "comms/BindMemFn.h"
#include "comms/DumpDetail.h"
#include "comms/MessageDispatch.h"
#include "comms/MessageFields.h"
#include "support/LogRing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tqtest::LogRing;

using comms::Message;
using comms::MessageDispatch;

namespace {

// Records the built-in signals and the dispatch calls, in order.
class RecordingHandler : public comms::MessageHandler {
public:
    // Connects a recorder to each signal, all writing to the one events list that dispatch also
    // uses, so the list shows the order across signals and dispatch.
    RecordingHandler()
    {
        sig_shutdown.connect([this] { events.push_back("shutdown"); });
        sig_shutdown_from.connect(
            [this](comms::CommType node, unsigned short port, unsigned int sequence) {
                events.push_back("shutdown_from " + std::to_string(node) + " " +
                                 std::to_string(port) + " " + std::to_string(sequence));
            });
        sig_ping_reply.connect(
            [this](comms::CommType node, unsigned short port, unsigned int sequence) {
                events.push_back("ping_reply " + std::to_string(node) + " " + std::to_string(port) +
                                 " " + std::to_string(sequence));
            });
        // Makes one recorder per notice signal. The inner lambda captures name by value because
        // the parameter is gone by the time a signal fires; the string literals it points to last.
        const auto notice = [this](const char* name) {
            return [this, name](comms::CommType node, unsigned short port) {
                events.push_back(std::string(name) + " " + std::to_string(node) + " " +
                                 std::to_string(port));
            };
        };
        sig_notice_10.connect(notice("notice_10"));
        sig_notice_11.connect(notice("notice_11"));
        sig_notice_12.connect(notice("notice_12"));
    }

    void dispatch(comms::CommType, unsigned short, comms::MessageType type, unsigned int,
                  const Message& message, bool handled) override
    {
        // Whatever the built-in signals read, the message is back at its first field.
        std::uint32_t size = 0;
        const std::uint8_t* data = nullptr;
        // Accepts a message with nothing left to read, or one whose next field has four bytes, the
        // size of a notice's leading node field. Finding the two-byte port there instead would add
        // " moved" to the event.
        const bool atFirst = !message.next_field(&size, &data) || size == 4;
        // Reading a field moves the position even through a const reference, so the look ahead has
        // to be undone.
        message.rewind();
        events.push_back("dispatch " + std::to_string(type) +
                         (handled ? " handled" : " unhandled") + (atFirst ? "" : " moved"));
    }

    std::vector<std::string> events;
};

// Adds the value's four bytes as one field. The width matters: a notice carries its node in four
// bytes and its port in two.
void addU32(Message& message, std::uint32_t value)
{
    message.add_field(sizeof value, &value);
}

void addU16(Message& message, std::uint16_t value)
{
    message.add_field(sizeof value, &value);
}

// A handler object whose member functions take the payload by value.
struct Receiver {
    // The detail is recorded as its number, 1 for kDumpBrief and 2 for kDumpFull, which is why the
    // expected strings end in digits.
    void onDump(comms::CommType node, comms::CommId port, std::uint32_t sequence,
                Basin::DumpDetail detail)
    {
        calls.push_back("dump " + std::to_string(node) + " " + std::to_string(port) + " " +
                        std::to_string(sequence) + " " + std::to_string(detail));
    }
    void onSettings(comms::CommType, comms::CommId, std::uint32_t, std::string colour,
                    std::string tool)
    {
        calls.push_back("settings " + colour + " " + tool);
    }
    void onMode(comms::CommType, comms::CommId, std::uint32_t, int mode)
    {
        calls.push_back("mode " + std::to_string(mode));
    }
    std::vector<std::string> calls;
};

// Builds a dump request whose only field holds the enum's own bytes, the size its processor
// expects.
Message dumpRequest(Basin::DumpDetail detail)
{
    Message message(comms::kMsgSystemStateDump);
    message.add_field(sizeof detail, &detail);
    return message;
}

}  // namespace

// ---- built-in signals -----------------------------------------------------------------

TEST(MessageHandler, ShutdownSignalsComeInOrderThenDispatch)
{
    RecordingHandler handler;
    // Node, port and sequence are three different numbers, so swapped arguments would show in the
    // recorded text. The plain shutdown signal carries none of them and comes first.
    handler.on_message(22, 4000, 77, Message(comms::kMsgShutdown));
    EXPECT_EQ(handler.events, (std::vector<std::string>{"shutdown", "shutdown_from 22 4000 77",
                                                        "dispatch 1 handled"}));
}

TEST(MessageHandler, PingReplySignalsTheSender)
{
    RecordingHandler handler;
    handler.on_message(22, 4000, 5, Message(comms::kMsgPingReply));
    EXPECT_EQ(handler.events,
              (std::vector<std::string>{"ping_reply 22 4000 5", "dispatch 7 handled"}));
}

TEST(MessageHandler, NoticesCarryThePayloadsNodeAndPortNotTheSenders)
{
    const std::vector<std::pair<comms::MessageType, std::string>> cases = {
        {comms::kMsgNotice10, "notice_10"},
        {comms::kMsgNotice11, "notice_11"},
        {comms::kMsgNotice12, "notice_12"}};
    for (const auto& [type, name] : cases) {
        // A fresh handler per type keeps the events of the earlier notices out of the comparison.
        RecordingHandler handler;
        Message message(type);
        addU32(message, 22);
        addU16(message, 0);
        // The sender is 3 and 9999 while the payload says 22 and 0. The signal must report the
        // payload's pair, so the sender's numbers may not appear.
        handler.on_message(3, 9999, 1, message);
        EXPECT_EQ(handler.events,
                  (std::vector<std::string>{name + " 22 0",
                                            "dispatch " + std::to_string(type) + " handled"}));
    }
}

TEST(MessageHandler, ShortNoticeThrowsBeforeAnySignal)
{
    RecordingHandler handler;
    Message message(comms::kMsgNotice10);
    // Only the node is present and the port is missing. Both fields must be read before the signal
    // fires, since the exception has to leave the events empty, without even a dispatch call.
    addU32(message, 22);
    EXPECT_THROW(handler.on_message(3, 0, 1, message), Message::bad_read_past_end);
    EXPECT_TRUE(handler.events.empty());
}

TEST(MessageHandler, OtherTypesOnlyReachDispatchUnhandled)
{
    RecordingHandler handler;
    // No built-in signal belongs to the dump type, so dispatch is the only event and is told that
    // the message is unhandled.
    handler.on_message(3, 0, 1, dumpRequest(Basin::kDumpBrief));
    EXPECT_EQ(handler.events, (std::vector<std::string>{"dispatch 400 unhandled"}));
}

TEST(MessageHandler, CallbackIsBoundToOnMessage)
{
    RecordingHandler handler;
    // The callback acts on this handler and not on a copy, as the events list shows, so the
    // handler has to outlive it.
    const comms::MessageCallback callback = handler.callback();
    callback(8, 9, 10, Message(comms::kMsgShutdown));
    EXPECT_EQ(handler.events.front(), "shutdown");
}

// ---- dispatch -------------------------------------------------------------------------

TEST(MessageDispatch, HandlersOfOneTypeRunInRegistrationOrderWithTheSameValue)
{
    MessageDispatch dispatch;
    std::vector<std::string> calls;
    dispatch.register_handler<comms::kMsgSystemStateDump, Basin::DumpDetail>(
        [&](comms::CommType, unsigned short, unsigned int, const Basin::DumpDetail& d) {
            calls.push_back("first " + std::to_string(d));
        });
    Receiver receiver;
    // The second registration names the same payload type, so it joins the first instead of
    // throwing. The helper turns an object pointer and a member function into a handler; it mixes
    // with a lambda that takes the payload by const reference, although onDump takes it by value.
    dispatch.register_handler<comms::kMsgSystemStateDump, Basin::DumpDetail>(
        comms::detail::bind_mem_fn_helper(&receiver, &Receiver::onDump));
    dispatch.on_message(22, 7, 123, dumpRequest(Basin::kDumpFull));
    EXPECT_EQ(calls, (std::vector<std::string>{"first 2"}));
    EXPECT_EQ(receiver.calls, (std::vector<std::string>{"dump 22 7 123 2"}));
}

TEST(MessageDispatch, RegisteringOtherPayloadTypesForATypeThrowsAndLeavesTheTableAlone)
{
    MessageDispatch dispatch;
    Receiver receiver;
    dispatch.register_handler<comms::kMsgSystemStateDump, Basin::DumpDetail>(
        comms::detail::bind_mem_fn_helper(&receiver, &Receiver::onDump));
    // Remembers the processor's address, to show later that the failed registrations neither
    // replaced nor removed it.
    const comms::BaseMessageProc* before = dispatch.find_proc(comms::kMsgSystemStateDump);

    // Caught by hand because the message text is checked too. FAIL covers the case where nothing
    // is thrown.
    try {
        dispatch.register_handler<comms::kMsgSystemStateDump, int>(
            [](comms::CommType, unsigned short, unsigned int, const int&) {});
        FAIL() << "no exception";
    } catch (const MessageDispatch::DuplicateMessageException& e) {
        EXPECT_STREQ(e.what(), "Two MessageProc's are using the same MessageType");
    }
    // The extra parentheses keep the commas in the template arguments from splitting the macro's
    // arguments. A different number of payload types must be refused just like a different type.
    EXPECT_THROW((dispatch.register_handler<comms::kMsgSystemStateDump, std::string, std::string>(
                     [](comms::CommType, unsigned short, unsigned int, const std::string&,
                        const std::string&) {})),
                 std::logic_error);
    EXPECT_EQ(dispatch.find_proc(comms::kMsgSystemStateDump), before);
    // The first handler must still receive its payload after both refusals.
    dispatch.on_message(1, 2, 3, dumpRequest(Basin::kDumpBrief));
    EXPECT_EQ(receiver.calls, (std::vector<std::string>{"dump 1 2 3 1"}));
}

TEST(MessageDispatch, DecodesFromTheFirstFieldWhateverWasReadBefore)
{
    MessageDispatch dispatch;
    Receiver receiver;
    dispatch.register_handler<comms::kMsgScreenshotSettings, std::string, std::string>(
        comms::detail::bind_mem_fn_helper(&receiver, &Receiver::onSettings));
    Message message(comms::kMsgScreenshotSettings);
    // serialized_write returns the message, so the calls nest: the inner one runs first and writes
    // the colour, then the outer one appends the tool.
    comms::serialized_write(comms::serialized_write(message, std::string("255,0,0")),
                            std::string("arrow"));
    std::string readAhead;
    // Uses up the colour. If dispatch went on from here, it would take "arrow" for the colour and
    // find no second string.
    comms::serialized_read(message, readAhead);
    dispatch.on_message(21, 0, 0, message);
    EXPECT_EQ(receiver.calls, (std::vector<std::string>{"settings 255,0,0 arrow"}));
}

// One payload that must fail to decode. The outer vector lists the message's fields and the inner
// ones their raw bytes; an empty outer vector is a message without fields.
struct UndecodableCase {
    const char* name;
    comms::MessageType type;
    std::vector<std::vector<std::uint8_t>> fields;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of a dump of the
// struct's bytes.
void PrintTo(const UndecodableCase& c, std::ostream* os)
{
    *os << c.name;
}

class UndecodablePayload : public ::testing::TestWithParam<UndecodableCase> {};

TEST_P(UndecodablePayload, ThrowsAParseFailureAndCallsNoHandler)
{
    const UndecodableCase& c = GetParam();
    MessageDispatch dispatch;
    Receiver receiver;
    // All three types are registered for each case, so whichever type the case uses has a
    // processor and the failure comes from decoding, not from a missing entry.
    dispatch.register_handler<comms::kMsgScreenshotSettings, std::string, std::string>(
        comms::detail::bind_mem_fn_helper(&receiver, &Receiver::onSettings));
    dispatch.register_handler<comms::kMsgSystemStateDump, Basin::DumpDetail>(
        comms::detail::bind_mem_fn_helper(&receiver, &Receiver::onDump));
    dispatch.register_handler<comms::kMsgSetLogEncryptMode, int>(
        comms::detail::bind_mem_fn_helper(&receiver, &Receiver::onMode));
    Message message(c.type);
    for (const auto& field : c.fields)
        message.add_field(static_cast<std::uint32_t>(field.size()), field.data());
    EXPECT_THROW(dispatch.on_message(3, 0, 0, message), Message::parse_failure);
    // A partly decoded payload must not reach a handler: with one good string out of two,
    // onSettings still may not run.
    EXPECT_TRUE(receiver.calls.empty());
}

// The cases cover a field that is too short, one that is absent and one that is too long, then
// strings. settingsCorrupt changes one character of the good string and leaves its other bytes as
// they were; its second string is intact, so only the first can cause the failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, UndecodablePayload,
    ::testing::Values(
        UndecodableCase{"modeOfTwoBytes", comms::kMsgSetLogEncryptMode, {{2, 0}}},
        UndecodableCase{"modeMissing", comms::kMsgSetLogEncryptMode, {}},
        UndecodableCase{"dumpOfEightBytes", comms::kMsgSystemStateDump, {{1, 0, 0, 0, 0, 0, 0, 0}}},
        // One good string ("abc"), the second missing.
        UndecodableCase{"settingsWithOneString",
                        comms::kMsgScreenshotSettings,
                        {{3, 0, 0, 0, 'a', 'b', 'c', 0x33, 0x5d, 0xe1, 0x66}}},
        UndecodableCase{"settingsCorrupt",
                        comms::kMsgScreenshotSettings,
                        {{3, 0, 0, 0, 'a', 'b', 'x', 0x33, 0x5d, 0xe1, 0x66},
                         {3, 0, 0, 0, 'a', 'b', 'c', 0x33, 0x5d, 0xe1, 0x66}}}),
    [](const ::testing::TestParamInfo<UndecodableCase>& info) {
        // GoogleTest appends this to the test's name, so the case names must be unique and hold
        // only letters, digits and underscores.
        return std::string(info.param.name);
    });

TEST(MessageDispatch, TypesWithoutAProcessorAreDroppedWithoutALogLine)
{
    LogRing log;
    MessageDispatch dispatch;
    Receiver receiver;
    // A processor for another type keeps the table from being empty, so the lookup has to miss by
    // type.
    dispatch.register_handler<comms::kMsgSetLogEncryptMode, int>(
        comms::detail::bind_mem_fn_helper(&receiver, &Receiver::onMode));
    Message request(comms::kMsgScreenshotSettingsRequest);
    const std::uint8_t one = 1;
    request.add_field(1, &one);
    dispatch.on_message(3, 0, 0, request);
    EXPECT_EQ(dispatch.find_proc(comms::kMsgScreenshotSettingsRequest), nullptr);
    EXPECT_TRUE(receiver.calls.empty());
    // Compared with 0 and not with an earlier count, so the log must hold no such line when the
    // test begins.
    EXPECT_EQ(log.count(" ["), 0);
}

TEST(MessageDispatch, DisconnectedHandlersAreNoLongerCalled)
{
    MessageDispatch dispatch;
    Receiver receiver;
    // The returned connection refers to this one handler; disconnecting it leaves the processor in
    // place.
    boost::signals2::connection connection =
        dispatch.register_handler<comms::kMsgSetLogEncryptMode, int>(
            comms::detail::bind_mem_fn_helper(&receiver, &Receiver::onMode));
    Message message(comms::kMsgSetLogEncryptMode);
    const int mode = 2;
    message.add_field(sizeof mode, &mode);
    EXPECT_TRUE(dispatch.find_proc(comms::kMsgSetLogEncryptMode)->has_handlers());
    connection.disconnect();
    // find_proc still returns the processor after the last handler has gone, so having an entry
    // and having handlers are separate states.
    EXPECT_FALSE(dispatch.find_proc(comms::kMsgSetLogEncryptMode)->has_handlers());
    dispatch.on_message(3, 0, 0, message);
    EXPECT_TRUE(receiver.calls.empty());
}

TEST(MessageDispatch, RequiredTypeWithoutHandlersIsLoggedAndStillProcessed)
{
    LogRing log;
    MessageDispatch dispatch;
    // Marking works only once the type has a processor: false here, true after the registration
    // below.
    EXPECT_FALSE(dispatch.mark_required(comms::kMsgSystemStateDump));
    boost::signals2::connection connection =
        dispatch.register_handler<comms::kMsgSystemStateDump, Basin::DumpDetail>(
            [](comms::CommType, unsigned short, unsigned int, const Basin::DumpDetail&) {});
    EXPECT_TRUE(dispatch.mark_required(comms::kMsgSystemStateDump));
    dispatch.on_message(3, 0, 0, dumpRequest(Basin::kDumpBrief));
    EXPECT_EQ(log.count("Required message not handled"), 0);
    // Leaves the required type with a processor but no handler, the state that must be logged.
    // Dispatching the same request before and after shows that the missing handler alone makes the
    // difference.
    connection.disconnect();
    dispatch.on_message(3, 0, 0, dumpRequest(Basin::kDumpBrief));
    EXPECT_EQ(log.count("[Fatal]"), 1);
    EXPECT_EQ(log.count("Required message not handled: 400"), 1);
    // Still decoded: a bad payload still throws.
    Message bad(comms::kMsgSystemStateDump);
    // The message has no fields, so decoding runs past the end. The exception shows that the
    // payload is read even though no handler would receive it.
    EXPECT_THROW(dispatch.on_message(3, 0, 0, bad), Message::bad_read_past_end);
}

TEST(MessageDispatch, AProcessorForABuiltInTypeRunsAfterTheBuiltInSignals)
{
    MessageDispatch dispatch;
    std::vector<std::string> order;
    dispatch.sig_notice_10.connect(
        [&](comms::CommType, unsigned short) { order.push_back("signal"); });
    // This processor takes only the node from a payload that also holds a port, so a further field
    // left unread is no error, unlike a single field that is too long.
    dispatch.register_handler<comms::kMsgNotice10, comms::CommType>(
        [&](comms::CommType, unsigned short, unsigned int, const comms::CommType& node) {
            order.push_back("processor " + std::to_string(node));
        });
    Message message(comms::kMsgNotice10);
    addU32(message, 22);
    addU16(message, 0);
    dispatch.on_message(3, 0, 0, message);
    // The processor still gets 22, the first field, although the built-in signal has already read
    // the payload.
    EXPECT_EQ(order, (std::vector<std::string>{"signal", "processor 22"}));
}
