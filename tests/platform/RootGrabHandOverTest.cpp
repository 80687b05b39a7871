// The hand-over of a desktop grab from the grab helper to the program: a real grab sent
// over a socket pair arrives equal to ImageMagick's import of the same Xvfb; crafted
// messages (short, foreign, without or with too many descriptors, a file too small for
// its rows, the wrong kind of socket, nothing at all) are refused with a reason and leave
// no descriptor behind; the environment variable that names the socket is read once and
// is gone for every child the program starts.
#include "platform/grab/RootGrabHandOver.h"
#include "platform/grab/RootPixelsToQt.h"
#include "platform/grab/XcbRootGrab.h"
#include "platform/process/FileDescriptor.h"
#include "platform/x11/XcbDisplay.h"
#include "support/ChildProcess.h"
#include "support/FakeGrabSender.h"
#include "support/NoiseDesktop.h"
#include "support/ScopedEnv.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace tqtest;
using namespace std::chrono_literals;

namespace {

const char kScreen[] = "640x480x24";
// The reason expected for a silent helper quotes this value as "200 ms", so the two must change
// together.
constexpr std::chrono::milliseconds kShortWait{200};

// Opening the folder takes a descriptor that is counted as well. It adds the same one to each
// count, so two results can be compared but neither is exact.
std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// The desktop is made only by startServer(), so a test must call that before differences(). A test
// that needs a server with other options fills m_server instead.
class HandOver : public ::testing::Test {
protected:
    // A server whose root shows noise, and import's picture of it.
    void startServer()
    {
        m_desktop = std::make_unique<NoiseDesktop>(640, 480);
        ASSERT_TRUE(m_desktop->isReady());
    }
    // Pixels of image that differ from the reference (the whole root), and those not opaque.
    std::size_t differences(const QImage& image, std::size_t& transparent)
    {
        return m_desktop->differences(image, image.rect(), transparent);
    }

    std::unique_ptr<NoiseDesktop> m_desktop;
    std::unique_ptr<XServer> m_server;
};

TEST_F(HandOver, RealGrabArrivesEqualToImport)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    const FileDescriptor programEnd(ends[0]);
    {
        const FileDescriptor helperEnd(ends[1]);
        const XcbDisplay display;
        XcbRootGrab grab(display);
        const RootPixels pixels = grab.grabForHandOver(grab.rootArea());
        ASSERT_FALSE(pixels.isNull());
        EXPECT_GE(pixels.descriptor(), 0);
        ASSERT_TRUE(sendRootGrab(helperEnd.get(), pixels));
    }
    // The sender's mapping and descriptor are gone: the pixels live in the file alone.
    ReceivedRootGrab received = receiveRootGrab(programEnd.get(), kShortWait);
    ASSERT_FALSE(received.pixels.isNull()) << received.problem;
    EXPECT_EQ(received.pixels.storage(), RootPixels::Storage::MemoryFile);
    EXPECT_EQ(toRect(received.pixels.area()), QRect(0, 0, 640, 480));
    // The receiver makes them opaque, as the grab ahead does.
    received.pixels.makeOpaque();
    const QImage image = toImage(std::move(received.pixels));
    ASSERT_EQ(image.size(), QSize(640, 480));
    std::size_t transparent = 0;
    EXPECT_EQ(differences(image, transparent), 0u);
    EXPECT_EQ(transparent, 0u);
}

TEST_F(HandOver, ServerWithoutSharedMemoryGivesNothingToHandOver)
{
    XServer::Options options;
    options.screen = kScreen;
    options.serverArguments = {"-extension", "MIT-SHM"};
    m_server = std::make_unique<XServer>(options);
    const XcbDisplay display;
    XcbRootGrab grab(display);
    EXPECT_TRUE(grab.grabForHandOver(grab.rootArea()).isNull());
    EXPECT_EQ(grab.lastTransport(), XcbRootGrab::Transport::None);
}

// One way a message can be wrong. The craft functions are plain pointers, so the lambdas in the
// table can't capture anything. closeSender tells a helper that ended from one that is merely
// silent.
struct CraftedCase {
    const char* name;
    int socketType;
    // Changes the sound message of a 64x32 grab; null: nothing is sent.
    void (*craft)(FakeGrabSender::Message&);
    bool closeSender;
    const char* problem;  // a part of the reason given
};

// GoogleTest finds this by the type of its argument and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const CraftedCase& c, std::ostream* os)
{
    *os << c.name;
}

const CraftedCase kCrafted[] = {
    {"short_header", SOCK_SEQPACKET, [](auto& m) { m.length = 20; }, false, "not a grab header"},
    {"long_message", SOCK_SEQPACKET, [](auto& m) { m.length = 40; }, false, "not a grab header"},
    {"wrong_magic", SOCK_SEQPACKET, [](auto& m) { m.magic = 0x12345678u; }, false, "magic"},
    {"wrong_version", SOCK_SEQPACKET, [](auto& m) { m.version = 2; }, false, "version"},
    {"no_descriptor", SOCK_SEQPACKET, [](auto& m) { m.files = 0; }, false, "0 descriptors"},
    {"two_descriptors", SOCK_SEQPACKET, [](auto& m) { m.files = 2; }, false, "2 descriptors"},
    {"file_one_byte_short", SOCK_SEQPACKET, [](auto& m) { m.fileBytes -= 1; }, false, "fewer than"},
    {"unsealed_file", SOCK_SEQPACKET, [](auto& m) { m.sealed = false; }, false, "not sealed"},
    {"unsealed_file_cut_after_sending", SOCK_SEQPACKET,
     [](auto& m) {
         m.sealed = false;
         m.truncateAfterSending = 0;
     },
     false, "not sealed"},
    {"rows_longer_than_the_file", SOCK_SEQPACKET, [](auto& m) { m.bytesPerLine += 4; }, false,
     "fewer than"},
    {"bytes_per_line_below_the_width", SOCK_SEQPACKET, [](auto& m) { m.bytesPerLine = 4; }, false,
     "bytes per line"},
    {"empty_area", SOCK_SEQPACKET, [](auto& m) { m.width = 0; }, false, "area"},
    {"huge_area", SOCK_SEQPACKET, [](auto& m) { m.height = 1 << 30; }, false, "area"},
    {"negative_corner", SOCK_SEQPACKET, [](auto& m) { m.x = -5; }, false, "area"},
    {"helper_could_not_grab", SOCK_SEQPACKET,
     [](auto& m) {
         m.status = 1;
         m.files = 0;
     },
     false, "could not grab"},
    {"unknown_status", SOCK_SEQPACKET, [](auto& m) { m.status = 7; }, false, "unknown status"},
    {"stream_socket", SOCK_STREAM, [](auto&) {}, false, "not a packet socket"},
    {"helper_ended_without_sending", SOCK_SEQPACKET, nullptr, true, "ended without"},
    {"helper_silent", SOCK_SEQPACKET, nullptr, false, "no grab within 200 ms"},
};

class CraftedMessage : public ::testing::TestWithParam<CraftedCase> {};

TEST_P(CraftedMessage, IsRefusedWithItsReasonAndLeavesNoDescriptor)
{
    const CraftedCase& c = GetParam();
    // Taken before the sender exists and compared after its scope has ended, so the sender's own
    // descriptors cancel out and only one kept by the receiver makes a difference.
    const std::size_t before = openDescriptors();
    {
        FakeGrabSender sender(c.socketType);
        ASSERT_GE(sender.programEnd(), 0);
        // A null craft leaves the socket empty, for the rows about a helper that ended or stays
        // silent.
        if (c.craft) {
            FakeGrabSender::Message message = FakeGrabSender::grabOf(64, 32);
            c.craft(message);
            ASSERT_TRUE(sender.send(message));
        }
        // Must happen before the receive: the end of the connection is then seen at once, whereas
        // an open, silent sender runs into the time limit.
        if (c.closeSender)
            sender.closeSenderEnd();
        const auto start = std::chrono::steady_clock::now();
        const ReceivedRootGrab received = receiveRootGrab(sender.programEnd(), kShortWait);
        // The two extra seconds leave room for a slow machine; the check is that the receiver
        // doesn't wait without end.
        EXPECT_LT(std::chrono::steady_clock::now() - start, kShortWait + 2s);
        EXPECT_TRUE(received.pixels.isNull());
        EXPECT_NE(received.problem.find(c.problem), std::string::npos) << received.problem;
    }
    EXPECT_EQ(openDescriptors(), before) << "a passed descriptor was kept";
}

// The case names become parts of test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Messages, CraftedMessage, ::testing::ValuesIn(kCrafted),
                         [](const auto& info) { return std::string(info.param.name); });

// Shows that the unchanged message is accepted, without which the refusals above could all come
// from a fault in the fake sender.
TEST(HandOverSocket, SoundMessageOfAFakeSenderIsMapped)
{
    FakeGrabSender sender(SOCK_SEQPACKET);
    ASSERT_TRUE(sender.send(FakeGrabSender::grabOf(64, 32)));
    const ReceivedRootGrab received = receiveRootGrab(sender.programEnd(), kShortWait);
    ASSERT_FALSE(received.pixels.isNull()) << received.problem;
    EXPECT_EQ(toRect(received.pixels.area()), QRect(0, 0, 64, 32));
    EXPECT_EQ(received.pixels.bytesPerLine(), 256u);
    // The last byte of the grab, index 8191: reading it shows that the mapping reaches the end of
    // the rows. It is 0 because nothing has made these pixels opaque yet.
    EXPECT_EQ(received.pixels.data()[64 * 32 * 4 - 1], 0);
}

// A sender that cuts its file short after sending cannot take pages from under the mapping:
// the seal refuses the cut, and every byte of the grab stays readable.
TEST(HandOverSocket, SealedFileThatTheSenderCutsAfterSendingStaysWhole)
{
    FakeGrabSender sender(SOCK_SEQPACKET);
    FakeGrabSender::Message message = FakeGrabSender::grabOf(64, 32);
    message.truncateAfterSending = 0;
    ASSERT_TRUE(sender.send(message));
    EXPECT_EQ(sender.truncationError(), EPERM);
    const ReceivedRootGrab received = receiveRootGrab(sender.programEnd(), kShortWait);
    ASSERT_FALSE(received.pixels.isNull()) << received.problem;
    unsigned sum = 0;
    for (std::size_t i = 0; i < 64 * 32 * 4; ++i)
        sum += received.pixels.data()[i];
    EXPECT_EQ(sum, 0u);
}

// The grab helper's own sending seals the file it hands over.
TEST_F(HandOver, HelperSealsTheFileItSends)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    const FileDescriptor programEnd(ends[0]);
    const FileDescriptor helperEnd(ends[1]);
    const XcbDisplay display;
    XcbRootGrab grab(display);
    const RootPixels pixels = grab.grabForHandOver(grab.rootArea());
    ASSERT_FALSE(pixels.isNull());
    ASSERT_TRUE(sendRootGrab(helperEnd.get(), pixels));
    const int seals = ::fcntl(pixels.descriptor(), F_GET_SEALS);
    EXPECT_EQ(seals, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    EXPECT_NE(::ftruncate(pixels.descriptor(), 0), 0);
    EXPECT_FALSE(receiveRootGrab(programEnd.get(), kShortWait).pixels.isNull());
}

// Two wrong descriptors must give two different reasons: an open pipe is not a socket, and a
// closed number is not open.
TEST(HandOverSocket, DescriptorThatIsNoSocketIsRefused)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const FileDescriptor reader(pipeEnds[0]);
    const FileDescriptor writer(pipeEnds[1]);
    EXPECT_NE(receiveRootGrab(reader.get(), kShortWait).problem.find("not a socket"),
              std::string::npos);
    // Duplicating and closing yields a number that was valid a moment ago. Nothing may open a
    // descriptor before the call below, or the number could be in use again.
    const int closed = ::dup(reader.get());
    ::close(closed);
    EXPECT_NE(receiveRootGrab(closed, kShortWait).problem.find("not open"), std::string::npos);
}

// With named set, the value comes from the sender at run time and the value field is ignored. That
// is how the first and the last row differ, though both hold a null value.
struct VariableCase {
    const char* name;
    const char* value;  // null: unset
    bool named;  // the value names a descriptor that is open
    const char* problem;
};

void PrintTo(const VariableCase& c, std::ostream* os)
{
    *os << c.name;
}

// The texts must be refused as a whole: a number followed by letters or after a blank doesn't
// count, nor does one too large for an int. The closed row relies on descriptor 987 not being open
// in the test program.
const VariableCase kVariables[] = {
    {"unset", nullptr, false, ""},
    {"garbage_text", "socket", false, "names no descriptor"},
    {"empty", "", false, "names no descriptor"},
    {"number_and_text", "5x", false, "names no descriptor"},
    {"leading_blank", " 5", false, "names no descriptor"},
    {"negative", "-3", false, "names no descriptor"},
    {"beyond_int", "99999999999", false, "names no descriptor"},
    {"closed_descriptor", "987", false, "not open"},
    {"open_socket", nullptr, true, ""},
};

class SocketVariable : public ::testing::TestWithParam<VariableCase> {};

TEST_P(SocketVariable, IsReadOnceAndNotInheritedByChildren)
{
    const VariableCase& c = GetParam();
    FakeGrabSender sender(SOCK_SEQPACKET);
    // Held by pointer because only some rows set the variable, while the setting has to last to
    // the end of the test.
    std::unique_ptr<ScopedEnv> variable;
    if (c.named)
        variable = std::make_unique<ScopedEnv>(kRootGrabSocketVariable, sender.programEndText());
    else if (c.value)
        variable = std::make_unique<ScopedEnv>(kRootGrabSocketVariable, c.value);
    else
        ::unsetenv(kRootGrabSocketVariable);

    // Starts with a text of its own, so that the rows without a problem show the call clearing it
    // rather than leaving it alone.
    std::string problem = "unchanged";
    const int socket = takeRootGrabSocket(&problem);
    EXPECT_EQ(socket, c.named ? sender.programEnd() : -1);
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    // An empty text is found in every string, so the search above proves nothing for these rows
    // and the emptiness is checked separately.
    if (!*c.problem) {
        EXPECT_TRUE(problem.empty()) << problem;
    }
    if (c.named) {
        // The number alone would be harmless to a child, but without this flag the open socket
        // would pass to it across exec.
        EXPECT_TRUE(::fcntl(socket, F_GETFD) & FD_CLOEXEC) << "a child would inherit it";
    }
    // Gone whether the value was usable or not; the child started below confirms it from its own
    // environment.
    EXPECT_EQ(std::getenv(kRootGrabSocketVariable), nullptr);
    // What a program started from here sees.
    const ProcessResult child = runProcess({"env"});
    ASSERT_EQ(child.exitCode, 0);
    EXPECT_EQ(child.out.find(kRootGrabSocketVariable), std::string::npos);
    std::string again;
    // The second call must find nothing, even in the row where the socket is still open.
    EXPECT_EQ(takeRootGrabSocket(&again), -1) << "read twice";
}

INSTANTIATE_TEST_SUITE_P(Values, SocketVariable, ::testing::ValuesIn(kVariables),
                         [](const auto& info) { return std::string(info.param.name); });

// A value that names a descriptor that cannot be the helper's socket is refused before the
// descriptor is touched: it stays open with its flags, so that a standard stream or another
// inherited descriptor goes on working.
struct RefusedDescriptorCase {
    const char* name;
    int standardStream;  // 0 to 2; -1: the descriptor of `kind`
    enum class Kind { None, Pipe, StreamSocket } kind;
    const char* problem;
};

void PrintTo(const RefusedDescriptorCase& c, std::ostream* os)
{
    *os << c.name;
}

const RefusedDescriptorCase kRefusedDescriptors[] = {
    {"standard_input", 0, RefusedDescriptorCase::Kind::None, "standard stream"},
    {"standard_output", 1, RefusedDescriptorCase::Kind::None, "standard stream"},
    {"standard_error", 2, RefusedDescriptorCase::Kind::None, "standard stream"},
    {"pipe", -1, RefusedDescriptorCase::Kind::Pipe, "not a socket"},
    {"stream_socket", -1, RefusedDescriptorCase::Kind::StreamSocket, "not a packet socket"},
};

class RefusedDescriptor : public ::testing::TestWithParam<RefusedDescriptorCase> {};

TEST_P(RefusedDescriptor, IsLeftOpenAndUnchanged)
{
    const RefusedDescriptorCase& c = GetParam();
    int ends[2] = {-1, -1};
    if (c.kind == RefusedDescriptorCase::Kind::Pipe) {
        ASSERT_EQ(::pipe(ends), 0);
    }
    if (c.kind == RefusedDescriptorCase::Kind::StreamSocket) {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    }
    const FileDescriptor first(ends[0]);
    const FileDescriptor second(ends[1]);
    const int fd = c.standardStream >= 0 ? c.standardStream : first.get();
    const int flagsBefore = ::fcntl(fd, F_GETFD);
    const ScopedEnv variable(kRootGrabSocketVariable, std::to_string(fd));

    std::string problem;
    EXPECT_EQ(takeRootGrabSocket(&problem), -1);
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    EXPECT_EQ(::fcntl(fd, F_GETFD), flagsBefore) << "the descriptor was closed or changed";
    EXPECT_EQ(std::getenv(kRootGrabSocketVariable), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Values, RefusedDescriptor, ::testing::ValuesIn(kRefusedDescriptors),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
