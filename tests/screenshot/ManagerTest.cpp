// The capture controller in this process: hovering, the click/drag threshold, selecting,
// Escape and the right button, with the real pointer and keyboard on an Xvfb of its own;
// and a desktop from a table that starts left of (0, 0).
#include "platform/grab/RootGrabAhead.h"
#include "platform/x11/SystemDesktop.h"
#include "screenshot/editor/SelectionWindowWidget.h"
#include "screenshot/overlay/Crosshairs.h"
#include "screenshot/overlay/Manager.h"
#include "screenshot/overlay/SelectionWidget.h"
#include "screenshot/overlay/UnselectedHighlightedWidget.h"
#include "screenshot/widgets/QtPrinters.h"
#include "screenshot/widgets/SimpleBorder.h"
#include "screenshot/widgets/WindowGeometry.h"
#include "support/ChildProcess.h"
#include "support/ColourWindow.h"
#include "support/FakeDesktop.h"
#include "support/RgbImage.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "support/X11AppTest.h"

#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

using tqtest::ChildProcess;
using tqtest::ColourWindow;
using tqtest::FakeDesktop;
using tqtest::runProcess;
using tqtest::X11AppTest;

namespace {

std::string str(int value)
{
    return std::to_string(value);
}

// Two pattern windows on a 640x480 desktop, the overlay shown over them.
class ManagerX11 : public X11AppTest {
protected:
    // kFirst covers x 100 to 419 and y 80 to 279, kSecond x 450 to 599 and y 300 to 419. They do
    // not overlap, so (200, 100) hits one window and (20, 20) or (40, 300) hits neither. The
    // coordinates in the tests below rest on this.
    static constexpr QRect kFirst{100, 80, 320, 200};
    static constexpr QRect kSecond{450, 300, 150, 120};

    void SetUp() override { start({}); }

    // The order matters: the setup commands, both windows and the pointer position are in place
    // before the application starts and the Manager captures the screen. A failed ASSERT_ only
    // returns from start(), but gtest then skips the test body because SetUp() had a fatal
    // failure.
    void start(const std::vector<std::vector<std::string>>& setup)
    {
        startServer("640x480x24");
        for (const auto& command : setup)
            ASSERT_EQ(runProcess(command).exitCode, 0);
        m_first = std::make_unique<ColourWindow>(kFirst);
        m_second = std::make_unique<ColourWindow>(kSecond);
        // The pointer waits over bare desktop.
        ASSERT_EQ(runProcess({"xdotool", "mousemove", "30", "450"}).exitCode, 0);
        startApplicationOnServer();
        m_manager = std::make_unique<Manager>();
        m_manager->captureScreen();
        m_manager->activate();
        // Keys sent through xdotool go to the window that has the focus, so the backdrop must be
        // exposed and focused before a test presses Escape.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_manager->backdrop()));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QApplication::focusWidget() == m_manager->backdrop(); }));
    }

    void TearDown() override
    {
        // Fixture members are otherwise destroyed only after TearDown(), so they are released by
        // hand: the Manager with its overlay first, then the pattern windows, and last what the
        // base fixture set up.
        m_manager.reset();
        m_first.reset();
        m_second.reset();
        X11AppTest::TearDown();
    }

    void moveTo(int x, int y) { xdotool({"mousemove", str(x), str(y)}); }
    void click(int x, int y, const char* button = "1")
    {
        moveTo(x, y);
        xdotool({"click", button});
    }
    // True once the overlay has handled the pointer's move to (x, y): the crosshairs take
    // each move before the Manager, in the same signal.
    bool pointerArrived(int x, int y) const
    {
        return QTest::qWaitFor(
            [&] { return m_manager->crosshairs()->cursorPoint() == QPoint(x, y); });
    }
    bool highlightIs(const QRect& rect) const
    {
        return QTest::qWaitFor([&] {
            return m_manager->highlight()->isVisible() &&
                   m_manager->highlight()->geometry() == rect;
        });
    }
    bool selectionIs(const QRect& rect) const
    {
        return QTest::qWaitFor([&] {
            return m_manager->selection()->isVisible() &&
                   m_manager->selection()->geometry() == rect;
        });
    }

    std::unique_ptr<ColourWindow> m_first;
    std::unique_ptr<ColourWindow> m_second;
    std::unique_ptr<Manager> m_manager;
};

TEST_F(ManagerX11, HighlightFollowsTheWindowUnderThePointer)
{
    EXPECT_FALSE(m_manager->highlight()->isVisible());
    moveTo(150, 150);
    EXPECT_TRUE(highlightIs(kFirst.adjusted(2, 2, -2, -2)));
    // The red dotted border lies on the window's own edge.
    EXPECT_EQ(m_manager->hoverBorder()->geometry(), kFirst);
    EXPECT_EQ(m_manager->hoverBorder()->penStyle(), Qt::DotLine);
    EXPECT_EQ(m_manager->hoverBorder()->brush().color(), QColor(Qt::red));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m_manager->crosshairs()->cursorPoint() == QPoint(150, 150); }));

    moveTo(500, 350);
    EXPECT_TRUE(highlightIs(kSecond.adjusted(2, 2, -2, -2)));
    EXPECT_EQ(m_manager->hoverBorder()->geometry(), kSecond);

    // Over bare desktop the highlight stays where it was.
    moveTo(20, 20);
    ASSERT_TRUE(pointerArrived(20, 20));
    EXPECT_TRUE(highlightIs(kSecond.adjusted(2, 2, -2, -2)));
}

TEST_F(ManagerX11, ClickSelectsTheWindowUnderThePointer)
{
    click(200, 100);
    EXPECT_TRUE(selectionIs(kFirst));
    EXPECT_FALSE(m_manager->crosshairs()->isVisible());
    EXPECT_FALSE(m_manager->highlight()->isVisible());
    EXPECT_TRUE(m_manager->selectionBorder()->isVisible());
    // The frame is 4 pixels wide and lies outside the selection: (96, 76, 328, 208) around (100,
    // 80, 320, 200).
    EXPECT_EQ(m_manager->selectionBorder()->geometry(), kFirst.adjusted(-4, -4, 4, 4));
    // Clicking bare desktop (no panel: the screen is its own work area) selects it all.
    click(20, 20);
    EXPECT_TRUE(selectionIs(QRect(0, 0, 640, 480)));
}

struct PressMoveCase {
    const char* name;
    QPoint offset;
    bool rubberBand;
};

// gtest finds this by argument-dependent lookup and names the case in failure messages; without it
// the struct would be printed as raw bytes.
void PrintTo(const PressMoveCase& c, std::ostream* os)
{
    *os << c.name;
}

class PressAndMove : public ManagerX11, public ::testing::WithParamInterface<PressMoveCase> {};

TEST_P(PressAndMove, RubberBandStartsBeyondThreePixels)
{
    const PressMoveCase& c = GetParam();
    const QPoint press(40, 300);
    const QPoint end = press + c.offset;
    moveTo(press.x(), press.y());
    xdotool({"mousedown", "1"});
    EXPECT_TRUE(m_manager->isPressed());
    moveTo(end.x(), end.y());
    const QRect band = WindowGeometry::rectFromPoints(press, end);
    if (c.rubberBand) {
        EXPECT_TRUE(highlightIs(band));
    } else {
        // The move has been handled and left no rubber band, shown or waiting for the
        // highlight's next refresh.
        ASSERT_TRUE(pointerArrived(end.x(), end.y()));
        EXPECT_FALSE(m_manager->highlight()->isVisible());
        EXPECT_FALSE(m_manager->highlight()->hasPendingRect());
    }
    xdotool({"mouseup", "1"});
    EXPECT_FALSE(m_manager->isPressed());
    // A click over bare desktop selects the whole desktop, a drag its own rectangle.
    EXPECT_TRUE(selectionIs(c.rubberBand ? band : QRect(0, 0, 640, 480)));
}

// The distance is the sum of the horizontal and vertical steps, and a drag needs more than 3. (3,
// 0) and (2, -1) both give 3 and stay clicks; (4, 0) and (2, 2) both give 4 and start a band. (2,
// 2) tells this sum from the longer side (2) or the straight line (about 2.8).
INSTANTIATE_TEST_SUITE_P(Offsets, PressAndMove,
                         ::testing::Values(PressMoveCase{"threeRight", {3, 0}, false},
                                           PressMoveCase{"twoAndOne", {2, -1}, false},
                                           PressMoveCase{"fourRight", {4, 0}, true},
                                           PressMoveCase{"twoAndTwo", {2, 2}, true},
                                           // Up and to the left: the same normalised rectangle.
                                           PressMoveCase{"upLeft", {-30, -20}, true}),
                         [](const ::testing::TestParamInfo<PressMoveCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ManagerX11, RightButtonRemovesTheSelection)
{
    click(200, 100);
    ASSERT_TRUE(selectionIs(kFirst));
    // This right click lands outside the selection, on the second window; the next test makes it
    // inside the selection.
    click(500, 350, "3");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_manager->selection()->isVisible(); }));
    EXPECT_TRUE(m_manager->crosshairs()->isVisible());
    // The window under the cursor is highlighted again.
    moveTo(510, 360);
    EXPECT_TRUE(highlightIs(kSecond.adjusted(2, 2, -2, -2)));
}

TEST_F(ManagerX11, RightPressInsideTheSelectionRemovesIt)
{
    click(200, 100);
    ASSERT_TRUE(selectionIs(kFirst));
    click(200, 150, "3");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_manager->selection()->isVisible(); }));
    EXPECT_FALSE(m_manager->selectionBorder()->isVisible());
}

TEST_F(ManagerX11, SelectionBorderResizesTheSelection)
{
    click(200, 100);
    ASSERT_TRUE(selectionIs(kFirst));
    // The right band of the 4-pixel border, 2 pixels outside the selection.
    moveTo(kFirst.right() + 3, 180);
    xdotool({"mousedown", "1"});
    // The drag goes from x = 422 to 442 and then 462. What counts is the way from the press, 40
    // pixels, not the distance from the selection's edge, so the width grows from 320 to 360 and
    // the other sides stay.
    moveTo(kFirst.right() + 23, 180);
    moveTo(kFirst.right() + 43, 180);
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(selectionIs(kFirst.adjusted(0, 0, 40, 0)));
}

TEST_F(ManagerX11, EscapeClearsTheSelectionAndThenEndsTheEventLoop)
{
    click(200, 100);
    ASSERT_TRUE(selectionIs(kFirst));
    xdotool({"key", "Escape"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_manager->selection()->isVisible(); }));
    EXPECT_TRUE(m_manager->crosshairs()->isVisible());

    // Nothing selected now: Escape ends the event loop with 0.
    bool timedOut = false;
    // The key is sent from a timer because QCoreApplication::exit() has no effect before exec() is
    // running.
    QTimer::singleShot(0, [&] { runProcess({"xdotool", "key", "Escape"}); });
    // Should Escape not end the loop, this ends it after ten seconds with a different code, so the
    // test fails instead of hanging.
    QTimer::singleShot(10000, [&] {
        timedOut = true;
        QCoreApplication::exit(7);
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
}

TEST_F(ManagerX11, CaptureFileOpensAnEditingWindowWhoseUploadIsRelayed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("scrn-1_original.png");
    // The editing window is given a real picture, cut from the captured desktop at the first
    // window's place.
    ASSERT_TRUE(m_manager->colourImage().copy(kFirst).save(path, "png"));
    // As the selection announces a written capture file.
    ASSERT_TRUE(QMetaObject::invokeMethod(m_manager->selection(), "signal_showCapturedWindow",
                                          Q_ARG(QString, path), Q_ARG(QSize, kFirst.size())));
    // Checked without running the event loop: the editor has to exist by the time the signal
    // returns. Only its appearance on screen is waited for.
    ASSERT_EQ(m_manager->editors().size(), 1);
    QWidget* editor = m_manager->editors().front();
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->isVisible(); }));

    // The spy listens to the Manager, while the signal is raised on the editor, so a count of 1
    // shows that it was passed on exactly once.
    QSignalSpy uploaded(m_manager.get(), &Manager::signal_uploadImageComplete);
    ASSERT_TRUE(QMetaObject::invokeMethod(editor, "signal_uploadImageComplete",
                                          Q_ARG(QString, "/x/shot.png")));
    ASSERT_EQ(uploaded.count(), 1);
    EXPECT_EQ(uploaded.at(0).at(0).toString(), "/x/shot.png");

    // Closing every editing window leaves the Manager in place and the overlay hidden.
    QPointer<QWidget> watched(editor);
    // The QPointer turns null when the editor is destroyed. It is polled because the destruction
    // may need the event loop, and the raw pointer must not be used from here on.
    m_manager->closeAllDialogs();
    EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }));
    EXPECT_TRUE(m_manager->backdrop()->isHidden());
    EXPECT_TRUE(m_manager->editors().isEmpty());
}

class ManagerWorkArea : public ManagerX11 {
protected:
    // The property is set on the root window before the application starts. It leaves the bottom
    // 40 of the 480 rows outside the work area, unlike in ManagerX11, where a click on bare
    // desktop takes the full screen.
    void SetUp() override
    {
        start({{"xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                "0, 0, 640, 440"}});
    }
};

TEST_F(ManagerWorkArea, ClickOnBareMonitorSelectsItInsideTheSelectionBorder)
{
    // The only monitor is the whole desktop, which is never highlighted.
    moveTo(20, 20);
    ASSERT_TRUE(pointerArrived(20, 20));
    EXPECT_FALSE(m_manager->highlight()->isVisible());
    click(20, 20);
    EXPECT_TRUE(selectionIs(QRect(4, 4, 632, 472)));
}

// The desktop grabbed ahead arrives packed in 24 bits, and the overlay keeps it as it
// arrives (no 32-bit copy of it), with the pixels ImageMagick's import reads.
class ManagerGrabAhead : public X11AppTest {
protected:
    void TearDown() override
    {
        // The desktop set in the test is held outside the fixture, so it is taken out before the
        // base class tears down. The test's Manager is a local and is already gone by then.
        WindowGeometry::setDesktop(nullptr);
        X11AppTest::TearDown();
    }
};

TEST_F(ManagerGrabAhead, PackedGrabIsKeptAsItArrivesWithTheDesktopsPixels)
{
    startServer("640x480x24");
    const ColourWindow window(QRect(100, 80, 320, 200));
    const tqtest::TempDir dir;
    // The reference and the grab ahead are both taken before the application starts, from the same
    // unchanged screen, so their pixels can be compared one to one.
    const tqtest::RgbImage reference = tqtest::RgbImage::captureRoot(dir.file("root.png"));
    ASSERT_EQ(reference.width(), 640);
    auto ahead = std::make_unique<RootGrabAhead>();
    startApplicationOnServer();
    WindowGeometry::setDesktop(makeSystemDesktop(std::move(ahead)));
    Manager manager;
    manager.captureScreen();
    const QImage& colour = manager.colourImage();
    EXPECT_EQ(colour.format(), QImage::Format_RGB888);
    ASSERT_EQ(colour.size(), QSize(640, 480));
    // Differences are counted and checked once; an expectation per pixel could print up to 307200
    // failures. qRgb() sets full alpha, as pixel() does for a format without an alpha channel.
    long differing = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const tqtest::Rgb expected = reference.at(x, y);
            differing += colour.pixel(x, y) != qRgb(expected.r, expected.g, expected.b);
        }
    }
    EXPECT_EQ(differing, 0);
}

// A primary monitor at (0, 0) and a second one to its left: desktop coordinates start at
// x = -1280. The events carry global positions as X would.
class ManagerLeftExtended : public X11AppTest {
protected:
    void SetUp() override
    {
        startApplication("640x480x24");
        auto desktop = std::make_shared<FakeDesktop>();
        desktop->screenList = {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)},
                               {QRect(-1280, 0, 1280, 1024), QRect(-1280, 0, 1280, 1024)}};
        desktop->windows = {FakeDesktop::window(QRect(-1000, 100, 400, 300), "left window")};
        // The picture has to span both monitors: 1280 + 1920 = 3200 wide, and as high as the
        // taller one.
        QPixmap image(3200, 1080);
        image.fill(Qt::white);
        desktop->image = image;
        WindowGeometry::setDesktop(desktop);
        m_manager = std::make_unique<Manager>();
        m_manager->captureScreen();
        m_manager->activate();
    }

    void TearDown() override
    {
        m_manager.reset();
        X11AppTest::TearDown();
    }

    // The Xvfb screen is 640x480 and has no negative positions, so the events are built by hand.
    // sendEvent() returns after the widget has handled the event, which is why these tests check
    // results without waiting.
    void send(QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QWidget* target = m_manager->crosshairs();
        QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global), button,
                          held, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }
    // No button is reported as held, even between a press and a release, so a drag has to be
    // recognised from the press that came before.
    void move(QPoint global) { send(QEvent::MouseMove, global, Qt::NoButton, Qt::NoButton); }
    void press(QPoint global)
    {
        send(QEvent::MouseButtonPress, global, Qt::LeftButton, Qt::LeftButton);
    }
    void release(QPoint global)
    {
        // Qt leaves the button just released out of the held buttons, while a press includes its
        // own button.
        send(QEvent::MouseButtonRelease, global, Qt::LeftButton, Qt::NoButton);
    }
    void click(QPoint global)
    {
        // Selecting hides the crosshairs, so they are brought back before the next click.
        m_manager->crosshairs()->show();
        press(global);
        release(global);
    }

    std::unique_ptr<Manager> m_manager;
};

TEST_F(ManagerLeftExtended, OverlayCoversTheWholeDesktopAndWorksInDesktopCoordinates)
{
    EXPECT_EQ(m_manager->backdrop()->geometry(), QRect(-1280, 0, 3200, 1080));
    EXPECT_EQ(m_manager->colourImage().size(), QSize(3200, 1080));
    // Addresses are compared: the backdrop must paint the Manager's own image, not a copy.
    EXPECT_EQ(m_manager->backdrop()->backgroundImage(), &m_manager->colourImage());

    move(QPoint(-900, 200));
    EXPECT_TRUE(m_manager->highlight()->isVisible());
    // Overlay x is desktop x plus 1280: the window's left edge at -1000 becomes 280, and the
    // 2-pixel inset makes it 282, with 400 - 4 = 396 for the width.
    EXPECT_EQ(m_manager->highlight()->geometry(), QRect(282, 102, 396, 296));

    click(QPoint(-900, 200));
    EXPECT_EQ(m_manager->selection()->geometry(), QRect(280, 100, 400, 300));

    // Bare desktop: the fallback is the whole desktop in the overlay's own coordinates.
    click(QPoint(500, 500));
    EXPECT_EQ(m_manager->selection()->geometry(), QRect(0, 0, 3200, 1080));

    m_manager->crosshairs()->show();
    press(QPoint(-100, 50));
    move(QPoint(100, 150));
    release(QPoint(100, 150));
    // The drag crosses from one monitor to the other: -100 becomes 1180 and 100 becomes 1380. Both
    // corner points belong to the rectangle, so it is 201 by 101 pixels.
    EXPECT_EQ(m_manager->selection()->geometry(), QRect(QPoint(1180, 50), QPoint(1380, 150)));
    EXPECT_EQ(m_manager->selection()->annotationOrigin(), QPoint(1180, 50));
}

}  // namespace

namespace {

struct DpiCase {
    const char* xftDpi;
    double scale;
};

void PrintTo(const DpiCase& c, std::ostream* os)
{
    *os << "Xft.dpi " << c.xftDpi;
}

class DisplayScaleX11 : public X11AppTest, public ::testing::WithParamInterface<DpiCase> {};

// The factors tell what the display is set up for; the overlay itself works in device
// pixels whatever they say.
TEST_P(DisplayScaleX11, ScaleFactorsReportTheDisplaysSetting)
{
    QTemporaryDir dir;
    const std::string resources = dir.filePath("resources").toStdString();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before xrdb reads it.
    std::ofstream(resources) << "Xft.dpi: " << GetParam().xftDpi << "\n";
    ASSERT_NO_FATAL_FAILURE(startApplication("640x480x24", {{"xrdb", "-merge", resources}}));
    EXPECT_DOUBLE_EQ(WindowGeometry::dpiScaleX(), GetParam().scale);
    EXPECT_DOUBLE_EQ(WindowGeometry::dpiScaleY(), GetParam().scale);
}

// The factor is the setting divided by 96: 144 / 96 = 1.5 and 192 / 96 = 2.
INSTANTIATE_TEST_SUITE_P(Dpi, DisplayScaleX11,
                         ::testing::Values(DpiCase{"96", 1.0}, DpiCase{"144", 1.5},
                                           DpiCase{"192", 2.0}));

}  // namespace
