// The desktop portal's screenshot as the Wayland session's grab, against the stand-in
// portal on a private session bus: the image is the portal's file, pixel for pixel as
// ImageMagick reads it; the request asks for no dialog; the file goes when the portal left
// it in a temporary folder and stays elsewhere; every failure (no bus, no portal, no
// screenshots, refused, cancelled, no answer in time, a bad or missing file, an image of
// another size) says why and leaves no file behind.
#include "platform/grab/PortalGrabber.h"

#include "support/FileText.h"
#include "support/PrivateSessionBus.h"
#include "support/RgbImage.h"
#include "support/ScopedEnv.h"
#include "support/StandInPortal.h"
#include "support/TempDir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace tqtest;

namespace {

using namespace std::chrono_literals;
using Mode = StandInPortal::Mode;

const QSize kSize(64, 48);
const QRect kDesktop(QPoint(0, 0), kSize);

// The pixels of the image that differ from the reference file (ImageMagick's reading).
long differences(const QImage& image, const RgbImage& reference)
{
    if (image.size() != QSize(reference.width(), reference.height()))
        return -1;
    long differing = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const Rgb want = reference.at(x, y);
            differing +=
                Rgb{std::uint8_t(qRed(p)), std::uint8_t(qGreen(p)), std::uint8_t(qBlue(p))} != want;
        }
    }
    return differing;
}

class PortalGrab : public ::testing::Test {
protected:
    void startPortal(Mode mode, const QSize& size = kSize)
    {
        m_bus = std::make_unique<PrivateSessionBus>();
        m_address = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", m_bus->address());
        m_portal = std::make_unique<StandInPortal>(
            *m_bus, StandInPortal::Options{mode, size, m_temporary.path()});
    }

    PortalGrabber::Options options(std::chrono::milliseconds timeout = 10s) const
    {
        PortalGrabber::Options options;
        options.portal.timeout = timeout;
        options.temporaryFolders = {QString::fromStdString(m_temporary.path())};
        return options;
    }

    TempDir m_temporary{"tq-portal-tmp"};
    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<ScopedEnv> m_address;
    std::unique_ptr<StandInPortal> m_portal;
};

TEST_F(PortalGrab, ImageIsThePortalsFileWhichGoesFromTheTemporaryFolder)
{
    startPortal(Mode::Answer);
    PortalGrabber grabber(options());
    grabber.prepare();
    const DesktopGrab grab = grabber.grab(kDesktop);
    ASSERT_TRUE(grab.problem.isEmpty()) << grab.problem.toStdString();
    const QImage image = grab.pixmap.toImage();
    // Packed in 24 bits, as the X11 grab is.
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    EXPECT_EQ(differences(image, RgbImage::load(m_portal->reference())), 0);
    EXPECT_TRUE(filesIn(m_temporary.path()).empty());
    // One request, without the portal's own dialog, for no parent window.
    EXPECT_NE(m_portal->log().find("call '' [('handle_token', 'tq_screenshot_"), std::string::npos)
        << m_portal->log();
    EXPECT_NE(m_portal->log().find("('interactive', False)]"), std::string::npos);
}

TEST_F(PortalGrab, FileOutsideTheTemporaryFoldersIsTheUsersAndStays)
{
    startPortal(Mode::Answer);
    const TempDir elsewhere;
    PortalGrabber::Options kept = options();
    kept.temporaryFolders = {QString::fromStdString(elsewhere.path())};
    PortalGrabber grabber(kept);
    const DesktopGrab grab = grabber.grab(kDesktop);
    ASSERT_TRUE(grab.problem.isEmpty()) << grab.problem.toStdString();
    EXPECT_EQ(filesIn(m_temporary.path()).size(), 1u);
}

TEST_F(PortalGrab, ImageAtTwiceTheDesktopsSizeIsTakenOneOfAnotherShapeIsNot)
{
    startPortal(Mode::Answer, kSize * 2);
    {
        PortalGrabber grabber(options());
        EXPECT_TRUE(grabber.grab(kDesktop).problem.isEmpty());
    }
    PortalGrabber grabber(options());
    const DesktopGrab grab = grabber.grab(QRect(0, 0, 100, 96));
    EXPECT_TRUE(grab.pixmap.isNull());
    EXPECT_EQ(grab.problem.toStdString(),
              "the desktop portal's image is 128x96, the desktop 100x96");
    EXPECT_TRUE(filesIn(m_temporary.path()).empty());
}

struct FailureCase {
    const char* name;
    Mode mode;
    const char* problem;  // the start of the problem
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

const FailureCase kFailures[] = {
    {"Refused", Mode::Refuse, "the permission to take a screenshot was not given"},
    {"Cancelled", Mode::Cancel, "the screenshot was cancelled"},
    {"NoScreenshots", Mode::NoScreenshot,
     "the desktop portal offers no screenshots (org.freedesktop.portal.Screenshot)"},
    {"BadFile", Mode::BadFile, "the desktop portal's image "},
    {"MissingFile", Mode::MissingFile, "the desktop portal's image "},
    {"NoAnswer", Mode::Silent, "the desktop portal did not answer within 0.3 s"},
};

class PortalGrabFailure : public PortalGrab, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PortalGrabFailure, SaysWhyAndLeavesNoFile)
{
    const FailureCase& c = GetParam();
    startPortal(c.mode);
    // Only the silent portal meets the short deadline; the others answer, however slowly.
    PortalGrabber grabber(options(c.mode == Mode::Silent ? 300ms : 10s));
    const DesktopGrab grab = grabber.grab(kDesktop);
    EXPECT_TRUE(grab.pixmap.isNull());
    EXPECT_EQ(grab.problem.toStdString().rfind(c.problem, 0), 0u) << grab.problem.toStdString();
    EXPECT_TRUE(filesIn(m_temporary.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Portal, PortalGrabFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PortalGrab, RequestUnansweredInTimeIsClosed)
{
    startPortal(Mode::Silent);
    {
        PortalGrabber grabber(options(300ms));
        EXPECT_FALSE(grabber.grab(kDesktop).problem.isEmpty());
    }
    EXPECT_NE(m_portal->log().find("closed /org/freedesktop/portal/desktop/request/"),
              std::string::npos)
        << m_portal->log();
}

TEST(PortalGrabWithoutPortal, BusWithoutThePortalSaysSo)
{
    const PrivateSessionBus bus;
    const ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    PortalGrabber grabber;
    EXPECT_EQ(grabber.grab(kDesktop).problem.toStdString(),
              "no desktop portal (org.freedesktop.portal.Desktop) runs on the session bus");
}

TEST(PortalGrabWithoutPortal, NoSessionBusSaysSo)
{
    // What the program sets where the user has no session bus.
    const ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", std::string("disabled:"));
    PortalGrabber grabber;
    EXPECT_EQ(grabber.grab(kDesktop).problem.toStdString(),
              "there is no D-Bus session bus to reach the desktop portal");
}

}  // namespace
