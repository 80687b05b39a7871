// The real tq_screenshot (launcher and program proper) on a Wayland desktop: weston on its
// headless back-end with XWayland, three native Wayland windows open, the stand-in desktop
// portal on a private session bus. The overlay's first paint is the grey of the portal's
// image, read back from the overlay's own window (XWayland's root holds no pixels) and
// checked against the stand-in's reference by ImageMagick's reading; the portal's file is
// gone. Every way the portal can fail ends the program with its one line and exit code 1,
// without a crash report and without a file left in the temporary folder; a Wayland session
// without an X server says that XWayland is needed.
#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/OverlayCheck.h"
#include "support/PrivateSessionBus.h"
#include "support/ProgramUnderTest.h"
#include "support/RgbImage.h"
#include "support/SettingsSandbox.h"
#include "support/StandInPortal.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "support/WestonSession.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

using namespace tqtest;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Mode = StandInPortal::Mode;

const QSize kScreen(640, 480);
const char kNotCaptured[] = "The desktop could not be captured: ";

// Files of the folder and its sub-folders.
std::size_t filesUnder(const std::string& folder)
{
    std::size_t count = 0;
    if (!fs::is_directory(folder))
        return 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        count += entry.is_regular_file();
    return count;
}

class WaylandDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_weston = std::make_unique<WestonSession>(kScreen);
        for (const char* client : {"weston-flower", "weston-simple-shm", "weston-terminal"})
            ASSERT_TRUE(m_weston->startClient({client}));
        m_bus = std::make_unique<PrivateSessionBus>();
        m_storage = m_home.path() + "/storage";
        m_home.setValue("storage_hidden_location", m_storage);
    }

    void TearDown() override
    {
        m_program.reset();
        m_portal.reset();
        m_bus.reset();
        m_weston.reset();
    }

    void startPortal(Mode mode)
    {
        m_portal = std::make_unique<StandInPortal>(
            *m_bus, StandInPortal::Options{mode, kScreen, m_temporary.path()});
    }

    // The launcher with the temporary folder the portal writes into and, unless the extra
    // variables give the bus's, the private bus.
    void startProgram(const Environment& extra = {})
    {
        ProgramUnderTest::Options options;
        options.environment = m_home.environment();
        options.environment.push_back({"TMPDIR", m_temporary.path()});
        if (extra.empty()) {
            const Environment bus = m_bus->environment();
            options.environment.insert(options.environment.end(), bus.begin(), bus.end());
        }
        options.environment.insert(options.environment.end(), extra.begin(), extra.end());
        m_program = std::make_unique<ProgramUnderTest>(kScreenshotProgram, options);
    }

    // The one line of a failed capture, with exit code 1, no crash report, no file left.
    void expectFailure(const std::string& problem)
    {
        EXPECT_EQ(m_program->waitForExit(30s), 1) << m_program->errors();
        EXPECT_NE(m_program->errors().find(kNotCaptured + problem), std::string::npos)
            << m_program->errors();
        EXPECT_EQ(filesUnder(m_storage), 0u) << "a crash report was written";
        EXPECT_EQ(filesUnder(m_temporary.path()), 0u) << "a file was left behind";
        EXPECT_TRUE(m_program->windows().empty());
    }

    SettingsSandbox m_home;
    TempDir m_temporary{"tq-wayland-tmp"};
    TempDir m_scratch;
    std::string m_storage;
    std::unique_ptr<WestonSession> m_weston;
    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<StandInPortal> m_portal;
    std::unique_ptr<ProgramUnderTest> m_program;
};

TEST_F(WaylandDesktop, OverlaysFirstPaintIsTheGreyOfThePortalsImage)
{
    startPortal(Mode::Answer);
    const RgbImage reference = RgbImage::load(m_portal->reference());
    ASSERT_FALSE(reference.isEmpty());
    startProgram();
    const std::optional<XWindow> overlay = m_program->waitForWindow(
        [](const XWindow& window) { return window.geometry.size() == kScreen; });
    ASSERT_TRUE(overlay) << m_program->errors();
    // The headless compositor has no pointer: the crosshairs stay at the corner.
    OverlayCheck check;
    const bool matched = waitUntil(
        [&] {
            const std::string shot = m_scratch.file("overlay.png");
            if (runProcess({"import", "-window", overlay->idText(), shot}).exitCode != 0)
                return false;
            check = checkOverlay(reference, RgbImage::load(shot), QRect(), QPoint(0, 0));
            return check.mismatches == 0;
        },
        15s, 200ms);
    EXPECT_TRUE(matched) << check.mismatches << " pixels differ, first " << check.first;
    EXPECT_EQ(filesUnder(m_temporary.path()), 0u) << "the portal's file was left behind";
    EXPECT_NE(m_portal->log().find("('interactive', False)"), std::string::npos);
    EXPECT_TRUE(m_weston->clientsRunning());
}

struct FailureCase {
    const char* name;
    Mode mode;
    const char* problem;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

const FailureCase kFailures[] = {
    {"Refused", Mode::Refuse, "the permission to take a screenshot was not given"},
    {"Cancelled", Mode::Cancel, "the screenshot was cancelled"},
    {"NoScreenshots", Mode::NoScreenshot, "the desktop portal offers no screenshots"},
    {"BadFile", Mode::BadFile, "the desktop portal's image "},
    {"MissingFile", Mode::MissingFile, "the desktop portal's image "},
    // The program's own time-out.
    {"NoAnswer", Mode::Silent, "the desktop portal did not answer within 10 s"},
};

class WaylandPortalFailure : public WaylandDesktop,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WaylandPortalFailure, EndsWithItsLineAndLeavesNothing)
{
    startPortal(GetParam().mode);
    startProgram();
    expectFailure(GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(Portal, WaylandPortalFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(WaylandDesktop, BusWithoutAPortalEndsWithItsLine)
{
    startProgram();
    expectFailure("no desktop portal (org.freedesktop.portal.Desktop) runs on the session bus");
}

TEST_F(WaylandDesktop, NoSessionBusEndsWithItsLine)
{
    // Neither an address nor the user's bus socket: a runtime folder without one (where the
    // program keeps its one-run-per-display lock).
    const TempDir runtime("tq-wayland-runtime");
    ::chmod(runtime.path().c_str(), 0700);
    startProgram({{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", runtime.path()}});
    expectFailure("there is no D-Bus session bus to reach the desktop portal");
}

TEST(WaylandWithoutX, SaysXWaylandIsNeeded)
{
    SettingsSandbox home;
    home.setValue("storage_hidden_location", home.path() + "/storage");
    Environment environment = home.environment();
    environment.push_back({"WAYLAND_DISPLAY", "wayland-0"});
    // A display number no server of this machine has.
    environment.push_back({"DISPLAY", ":65000"});
    const ProcessResult result = runProcess({kScreenshotProgram}, environment);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("needs XWayland"), std::string::npos) << result.err;
    EXPECT_EQ(filesUnder(home.path() + "/storage"), 0u);
}

}  // namespace
