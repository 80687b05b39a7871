// The root-window grab against ImageMagick's import of the same private Xvfb: through
// MIT-SHM, through the socket on a server without MIT-SHM, and in strips of a few rows.
#include "platform/grab/RootPixelsToQt.h"
#include "platform/grab/XcbRootGrab.h"
#include "platform/x11/XcbDisplay.h"
#include "support/ChildProcess.h"
#include "support/NoiseDesktop.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace tqtest;

namespace {

// allowSharedMemory is the caller's choice and serverArguments the server's ability. Either can
// force the socket, and transport names the way expected.
struct GrabCase {
    const char* name;
    std::vector<std::string> serverArguments;
    bool allowSharedMemory;
    std::size_t stripBytes;
    XcbRootGrab::Transport transport;
};

void PrintTo(const GrabCase& c, std::ostream* os)
{
    *os << c.name;
}

// A strip of 3 * 640 * 4 = 7680 bytes has room for 3 full rows of 2560 bytes, so 480 rows take 160
// strips. For the area 211 wide a row is 844 bytes: 9 rows fit, and 59 rows end in a strip of 5.
const GrabCase kCases[] = {
    {"shared_memory_file",
     {},
     true,
     XcbRootGrab::kDefaultStripBytes,
     XcbRootGrab::Transport::SharedMemoryFile},
    {"socket_on_a_server_without_mit_shm",
     {"-extension", "MIT-SHM"},
     true,
     XcbRootGrab::kDefaultStripBytes,
     XcbRootGrab::Transport::Socket},
    // 3 rows of the whole width and a last strip of fewer.
    {"shared_memory_in_strips_of_three_rows",
     {},
     true,
     3 * 640 * 4,
     XcbRootGrab::Transport::SharedMemoryFile},
    {"socket_in_strips_of_three_rows", {}, false, 3 * 640 * 4, XcbRootGrab::Transport::Socket},
};

// The TEST_F tests on this fixture have no parameter and must not call GetParam(), which is why
// startServer takes its arguments from the caller.
class RootGrab : public ::testing::TestWithParam<GrabCase> {
protected:
    // A server whose root shows noise, and import's picture of it.
    void startServer(const std::vector<std::string>& serverArguments)
    {
        m_desktop = std::make_unique<NoiseDesktop>(640, 480, serverArguments);
        ASSERT_TRUE(m_desktop->isReady());
    }
    // area is in root coordinates, while image starts at its own 0,0: for the area at 37,101 the
    // first pixel of the image belongs to that root pixel.
    std::size_t differences(const QImage& image, const QRect& area, std::size_t& transparent)
    {
        return m_desktop->differences(image, area, transparent);
    }

    std::unique_ptr<NoiseDesktop> m_desktop;
};

TEST_P(RootGrab, EqualsImportOfTheSameAreaPixelForPixel)
{
    const GrabCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startServer(c.serverArguments));
    const XcbDisplay display;
    XcbRootGrab grab(display, c.stripBytes);
    // Tells what the server offers, not what the grab may use: the last row expects true here and
    // still Transport::Socket below.
    EXPECT_EQ(grab.hasSharedMemory(), c.serverArguments.empty());
    ASSERT_EQ(toRect(grab.rootArea()), QRect(0, 0, 640, 480));

    // Both areas go through the same grab object, so the second also shows that nothing of the
    // first, larger one is left over. It touches no edge of the root: it ends before column 248
    // and row 160.
    for (const QRect& area : {QRect(0, 0, 640, 480), QRect(37, 101, 211, 59)}) {
        const QImage image = toImage(grab.grab(toPixelArea(area), c.allowSharedMemory));
        ASSERT_EQ(image.size(), area.size());
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        // Read after each grab, since it describes the latest one only.
        EXPECT_EQ(grab.lastTransport(), c.transport);
        std::size_t transparent = 0;
        EXPECT_EQ(differences(image, area, transparent), 0u) << area.x() << "," << area.y();
        // The fourth byte of a 32-bit pixel carries no colour at depth 24, but Format_RGB32
        // expects it to be 0xff, so it is checked apart from the colours.
        EXPECT_EQ(transparent, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, RootGrab, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RootGrab, AreaOutsideTheRootGivesNoImage)
{
    ASSERT_NO_FATAL_FAILURE(startServer({}));
    const XcbDisplay display;
    XcbRootGrab grab(display);
    // The corner lies inside the root, but 600 + 100 passes 640 and 400 + 100 passes 480. Such an
    // area is refused whole, not clipped.
    EXPECT_TRUE(grab.grab(PixelArea{600, 400, 100, 100}).isNull());
    EXPECT_EQ(grab.lastTransport(), XcbRootGrab::Transport::None);
    EXPECT_TRUE(grab.grab(PixelArea()).isNull());
}

// Grabs of odd widths (a row of one and of three pixels), through shared memory and
// through the socket.
TEST_F(RootGrab, OddWidthsEqualImport)
{
    ASSERT_NO_FATAL_FAILURE(startServer({}));
    const XcbDisplay display;
    XcbRootGrab grab(display);
    for (const QRect& area : {QRect(3, 5, 1, 470), QRect(600, 1, 3, 400), QRect(11, 13, 211, 59)}) {
        // Switching the transport on one object shows that a grab through the socket works after
        // one through shared memory, and the other way round for the next area.
        for (const bool allowSharedMemory : {true, false}) {
            const QImage image = toImage(grab.grab(toPixelArea(area), allowSharedMemory));
            ASSERT_EQ(image.size(), area.size());
            std::size_t transparent = 0;
            EXPECT_EQ(differences(image, area, transparent), 0u)
                << area.x() << "," << area.y() << " " << area.width() << " wide, "
                << (allowSharedMemory ? "shared memory" : "socket");
            EXPECT_EQ(transparent, 0u);
        }
    }
}

// Needs no startServer. The display and the grab can be built without a connection, and each
// request then answers with an empty area, false or a null image.
TEST_F(RootGrab, UnreachableDisplayGivesNoImage)
{
    const XcbDisplay display(":987654");
    XcbRootGrab grab(display);
    EXPECT_TRUE(grab.rootArea().isEmpty());
    EXPECT_FALSE(grab.hasSharedMemory());
    EXPECT_TRUE(grab.grab(PixelArea{0, 0, 10, 10}).isNull());
    EXPECT_TRUE(grab.grabForHandOver(PixelArea{0, 0, 10, 10}).isNull());
}

}  // namespace
