// The overlay made of the desktop portal's image, on an Xvfb of its own with the real
// pointer: the stand-in portal's noise (not the X server's root) is what the grey shows,
// what the hover patch over a window shows in true colours, and what a dragged capture
// holds, pixel for pixel (compare -metric AE against the crop of the portal's image).
#include "common/settings/Settings.h"
#include "platform/grab/PortalGrabber.h"
#include "platform/x11/SystemDesktop.h"
#include "screenshot/overlay/Manager.h"
#include "screenshot/overlay/SelectionWidget.h"
#include "screenshot/widgets/WidgetResources.h"
#include "screenshot/widgets/WindowGeometry.h"
#include "screenshot/widgets/toolbars/ActionToolbarSelection.h"
#include "support/ChildProcess.h"
#include "support/ColourWindow.h"
#include "support/FileText.h"
#include "support/OverlayCheck.h"
#include "support/PrivateSessionBus.h"
#include "support/RgbImage.h"
#include "support/ScopedEnv.h"
#include "support/SettingsSandbox.h"
#include "support/StandInPortal.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "support/X11AppTest.h"
#include "support/XInput.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>

using namespace tqtest;

namespace {

using namespace std::chrono_literals;

// QRect counts both edges, so this covers x 100 to 419 and y 80 to 279 of the 640x480 screen.
constexpr QRect kWindow(100, 80, 320, 200);
// The drag test waits for the bar to reach this height before it works out where the capture
// button is.
constexpr int kBarHeight = 41;

std::string str(int value)
{
    return std::to_string(value);
}

// The overlay runs inside the test process while xdotool moves the real pointer from outside, so a
// test must keep processing events for the overlay to react and repaint.
class PortalSelectionX11 : public X11AppTest {
protected:
    void SetUp() override
    {
        m_home = std::make_unique<SettingsSandbox>();
        m_home->setValue("Location", TQ_SOURCE_DIR);
        m_home->setValue("Cloud_Home_Folder_ember2", m_home->path() + "/Zovodev");
        startServer("640x480x24");
        m_window = std::make_unique<ColourWindow>(kWindow);
        m_bus = std::make_unique<PrivateSessionBus>();
        // Set before the application and the grabber exist, because a D-Bus client looks up the
        // session bus through this variable when it connects.
        m_address = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", m_bus->address());
        // The image has the size of the X screen, so one coordinate means the same pixel in the
        // portal's image, in a root capture and in the crop.
        m_portal = std::make_unique<StandInPortal>(
            *m_bus, StandInPortal::Options{StandInPortal::Mode::Answer, QSize(640, 480),
                                           m_temporary.path()});
        // Before the application: nothing of it to wait for yet.
        ASSERT_TRUE(tqtest::xdotool({"mousemove", "20", "460"}));

        startApplicationOnServer();
        initWidgetResources();
        PortalGrabber::Options options;
        options.temporaryFolders = {QString::fromStdString(m_temporary.path())};
        // The desktop must be in place before the manager captures the screen below.
        WindowGeometry::setDesktop(makeSystemDesktop(std::make_unique<PortalGrabber>(options)));
        m_manager = std::make_unique<Manager>();
        ASSERT_TRUE(m_manager->captureScreen());
        m_manager->activate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_manager->backdrop()));
    }

    // Also runs after a failed assertion in SetUp, when later members are still null; resetting
    // those does nothing. The portal holds a reference to the bus, so it goes first.
    void TearDown() override
    {
        m_manager.reset();
        WindowGeometry::setDesktop(nullptr);
        m_window.reset();
        X11AppTest::TearDown();
        m_portal.reset();
        m_address.reset();
        m_bus.reset();
        m_home.reset();
    }

    void moveTo(const QPoint& p) { xdotool({"mousemove", str(p.x()), str(p.y())}); }

    std::unique_ptr<SettingsSandbox> m_home;
    TempDir m_temporary{"tq-portal-tmp"};
    // Kept apart from m_temporary, which the test expects to find empty after the capture.
    TempDir m_scratch;
    std::unique_ptr<ColourWindow> m_window;
    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<ScopedEnv> m_address;
    std::unique_ptr<StandInPortal> m_portal;
    std::unique_ptr<Manager> m_manager;
};

TEST_F(PortalSelectionX11, GreyHoverPatchAndDraggedCaptureAreThePortalsPixels)
{
    EXPECT_TRUE(filesIn(m_temporary.path()).empty()) << "the portal's file was left behind";
    const RgbImage reference = RgbImage::load(m_portal->reference());
    ASSERT_FALSE(reference.isEmpty());
    const QPoint pointer(150, 150);
    moveTo(pointer);
    OverlayCheck check;
    const bool matched = waitUntil(
        [&] {
            // Without this the overlay would never handle the pointer's move or repaint between
            // two attempts.
            QCoreApplication::processEvents();
            check = checkOverlay(reference, RgbImage::captureRoot(m_scratch.file("shot.png")),
                                 kWindow, pointer);
            return check.mismatches == 0;
        },
        15s, 100ms);
    EXPECT_TRUE(matched) << check.mismatches << " pixels differ, first " << check.first;

    // The right and bottom edges are inclusive: 250 + 201 - 1 = 450 and 150 + 151 - 1 = 300, so
    // dragging from (250, 150) to (450, 300) selects 201x151 pixels.
    const QRect selected(250, 150, 201, 151);
    moveTo(selected.topLeft());
    xdotool({"mousedown", "1"});
    // A stop a third of the way, at (317, 200) after rounding, gives the drag a motion before its
    // final one.
    moveTo((selected.topLeft() * 2 + selected.bottomRight()) / 3);
    moveTo(selected.bottomRight());
    xdotool({"mouseup", "1"});
    SelectionWidget* selection = m_manager->selection();
    // The button's position is read next, so the selection and its bar must have settled first, or
    // the click could miss.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return selection->isVisible() && selection->geometry() == selected &&
               selection->bar()->isVisible() && selection->bar()->height() == kBarHeight;
    }));
    // A spy records only what is emitted after its construction, so it must precede the click.
    QSignalSpy captured(selection, &SelectionWidget::signal_showCapturedWindow);
    QPushButton* button = selection->bar()->captureButton();
    const QPoint centre = button->mapToGlobal(button->rect().center());
    moveTo(centre);
    xdotool({"click", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return captured.count() == 1; }));
    const std::string capture = captured.front().at(0).toString().toStdString();

    const std::string crop = m_scratch.file("crop.png");
    // The geometry reads 201x151+250+150; +repage drops the offset that the crop keeps, so that
    // both images start at the origin.
    ASSERT_EQ(runProcess({"convert", m_portal->reference(), "-crop",
                          str(selected.width()) + "x" + str(selected.height()) + "+" +
                              str(selected.x()) + "+" + str(selected.y()),
                          "+repage", crop})
                  .exitCode,
              0);
    // AE counts the differing pixels and compare prints it on standard error; null: discards the
    // difference image.
    const ProcessResult compare = runProcess({"compare", "-metric", "AE", crop, capture, "null:"});
    EXPECT_EQ(compare.exitCode, 0);
    EXPECT_EQ(compare.err, "0");
}

}  // namespace
