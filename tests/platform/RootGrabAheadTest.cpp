// The grab ahead, which hands the program its first image: the whole root once, in 24 bits,
// equal to ImageMagick's import of the same Xvfb (through MIT-SHM and, on a server without
// it, through the socket); the helper's grab taken when it is sound, a grab of its own
// otherwise; nothing for an unreachable display.
#include "platform/grab/RootGrabAhead.h"
#include "platform/process/FileDescriptor.h"
#include "support/FakeGrabSender.h"
#include "support/NoiseDesktop.h"
#include "support/QtMessageCapture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <QStringList>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace tqtest;

namespace {

// Bounds the wait for the helper's message. The silent_helper row sends nothing, so its own grab
// can only follow once these 200 ms have run out.
constexpr std::chrono::milliseconds kShortWait{200};

// Tests call startServer before anything else: m_desktop is null until then, and differences()
// goes through it without a check.
class GrabAhead : public ::testing::Test {
protected:
    // A server whose root shows noise, and import's picture of it.
    void startServer(const std::vector<std::string>& serverArguments = {})
    {
        m_desktop = std::make_unique<NoiseDesktop>(640, 480, serverArguments);
        // A failed ASSERT returns from this function only, not from the test that called it.
        // Callers therefore wrap the call in ASSERT_NO_FATAL_FAILURE, which ends the test as well.
        ASSERT_TRUE(m_desktop->isReady());
    }
    std::size_t differences(const QImage& image, const QRect& area, std::size_t& transparent)
    {
        return m_desktop->differences(image, area, transparent);
    }

    // Belongs to the fixture, so the server outlives the RootGrabAhead objects, which are locals
    // of the test bodies.
    std::unique_ptr<NoiseDesktop> m_desktop;
};

struct ServerCase {
    const char* name;
    std::vector<std::string> serverArguments;
};

void PrintTo(const ServerCase& c, std::ostream* os)
{
    *os << c.name;
}

// The arguments of the second row switch the extension off in the server itself, so shared memory
// is not there to be used.
const ServerCase kServers[] = {
    {"shared_memory", {}},
    {"socket_on_a_server_without_mit_shm", {"-extension", "MIT-SHM"}},
};

// Adds the parameter in a class of its own, so that the TEST_F tests can go on using the plain
// GrabAhead.
class GrabAheadOnServer : public GrabAhead, public ::testing::WithParamInterface<ServerCase> {};

TEST_P(GrabAheadOnServer, HandsOverTheWholeRootOnceIn24Bits)
{
    ASSERT_NO_FATAL_FAILURE(startServer(GetParam().serverArguments));
    RootGrabAhead ahead;
    EXPECT_TRUE(ahead.take(QRect(0, 0, 320, 240)).isNull()) << "not the root's area";
    // A fresh object makes the sound request its first take, so the null at the end can only come
    // from the image having been handed over already.
    RootGrabAhead again;
    const QRect root(0, 0, 640, 480);
    const QImage image = again.take(root);
    ASSERT_EQ(image.size(), root.size());
    EXPECT_EQ(image.format(), QImage::Format_RGB888) << "packed in 24 bits";
    std::size_t transparent = 0;
    // transparent is filled but not checked here: Format_RGB888 has no alpha channel.
    EXPECT_EQ(differences(image, root, transparent), 0u);
    EXPECT_TRUE(again.take(root).isNull()) << "handed over twice";
}

// The row's name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Servers, GrabAheadOnServer, ::testing::ValuesIn(kServers),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a thread to spare the constructor grabs: the same image is handed over.
TEST_F(GrabAhead, WithoutItsThreadGrabsInTheConstructor)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    RootGrabAhead::Options options;
    options.ownThread = false;
    RootGrabAhead ahead(std::move(options));
    const QRect root(0, 0, 640, 480);
    const QImage image = ahead.take(root);
    ASSERT_EQ(image.size(), root.size());
    std::size_t transparent = 0;
    EXPECT_EQ(differences(image, root, transparent), 0u);
    EXPECT_EQ(transparent, 0u);
}

TEST(GrabAheadWithoutServer, UnreachableDisplayGivesNoImage)
{
    // No server answers at this display number. Construction must still succeed, and take()
    // reports the failure as a null image.
    RootGrabAhead ahead(":987654");
    EXPECT_TRUE(ahead.take(QRect(0, 0, 10, 10)).isNull());
}

RootGrabAhead::Options helperOptions(FakeGrabSender& sender)
{
    RootGrabAhead::Options options;
    // The duplicate refers to the same socket, so a message queued before the grab ahead exists
    // can be read through it, while the sender keeps its own descriptor.
    options.helperSocket = FileDescriptor(::dup(sender.programEnd()));
    options.helperWait = kShortWait;
    return options;
}

TEST_F(GrabAhead, TakesTheHelpersGrabAndSaysSo)
{
    // The root shows noise, so a grab made by the program itself could not pass for the black
    // image expected below.
    ASSERT_NO_FATAL_FAILURE(startServer());
    FakeGrabSender sender(SOCK_SEQPACKET);
    // A sound grab of zeros: only the helper's grab would be black.
    ASSERT_TRUE(sender.send(FakeGrabSender::grabOf(640, 480)));
    // Capturing starts before the RootGrabAhead is built, because its work, and so its messages,
    // may begin in the constructor.
    QtMessageCapture messages(QtMessageCapture::Only::Debug);
    RootGrabAhead ahead(helperOptions(sender));
    const QImage image = ahead.take(QRect(0, 0, 640, 480));
    ASSERT_EQ(image.size(), QSize(640, 480));
    // Black, and made opaque by the receiver.
    EXPECT_EQ(image.pixel(320, 240), 0xff000000u);
    // The last pixel of the last row shows that the image is filled to its end.
    EXPECT_EQ(image.pixel(639, 479), 0xff000000u);
    EXPECT_TRUE(messages.contains("Desktop grab: from the grab helper"))
        << messages.messages().join("\n").toStdString();
}

// A null craft means that no message is sent. problem is a part of the reason expected in the log
// line.
struct FallbackCase {
    const char* name;
    void (*craft)(FakeGrabSender::Message&);
    const char* problem;
};

void PrintTo(const FallbackCase& c, std::ostream* os)
{
    *os << c.name;
}

// For file_too_small, 640 x 480 pixels of 4 bytes need 1228800 bytes, and 4096 do not even hold
// two rows of 2560.
const FallbackCase kFallbacks[] = {
    {"wrong_magic", [](auto& m) { m.magic = 0; }, "magic"},
    {"no_descriptor", [](auto& m) { m.files = 0; }, "0 descriptors"},
    {"file_too_small", [](auto& m) { m.fileBytes = 4096; }, "fewer than"},
    {"silent_helper", nullptr, "no grab within"},
};

class GrabAheadFallback : public GrabAhead, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(GrabAheadFallback, GrabsItselfAndTheImageEqualsImport)
{
    const FallbackCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startServer());
    FakeGrabSender sender(SOCK_SEQPACKET);
    // Without a message the sender still lives to the end of the test, so its socket stays open
    // and the wait runs out instead of meeting a closed end.
    if (c.craft) {
        FakeGrabSender::Message message = FakeGrabSender::grabOf(640, 480);
        c.craft(message);
        ASSERT_TRUE(sender.send(message));
    }
    QtMessageCapture messages(QtMessageCapture::Only::Debug);
    RootGrabAhead ahead(helperOptions(sender));
    const QImage image = ahead.take(QRect(0, 0, 640, 480));
    ASSERT_EQ(image.size(), QSize(640, 480));
    std::size_t transparent = 0;
    // The crafted messages start from a grab of zeros, so equality with the noise proves that no
    // helper pixels were used.
    EXPECT_EQ(differences(image, QRect(0, 0, 640, 480), transparent), 0u);
    const QStringList lines = messages.containing("Desktop grab: made by the program");
    // Exactly one line is required, which also guards the lines.front() below.
    ASSERT_EQ(lines.size(), 1) << messages.messages().join("\n").toStdString();
    EXPECT_TRUE(lines.front().contains(c.problem)) << lines.front().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Helpers, GrabAheadFallback, ::testing::ValuesIn(kFallbacks),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike the fallback cases, this message is sound in itself and only its area differs from the
// one asked for. The result is then null, not a grab of the program's own.
TEST_F(GrabAhead, HelpersGrabOfAnotherAreaIsNotTaken)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    FakeGrabSender sender(SOCK_SEQPACKET);
    ASSERT_TRUE(sender.send(FakeGrabSender::grabOf(320, 240)));
    QtMessageCapture messages(QtMessageCapture::Only::Debug);
    RootGrabAhead ahead(helperOptions(sender));
    EXPECT_TRUE(ahead.take(QRect(0, 0, 640, 480)).isNull());
    EXPECT_EQ(messages.containing("it covers 320x240+0+0, not the desktop 640x480+0+0").size(), 1)
        << messages.messages().join("\n").toStdString();
}

}  // namespace
