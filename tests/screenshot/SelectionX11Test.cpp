// The region selection on an Xvfb of its own, driven through the real overlay with the
// real pointer: a clicked window, a dragged region and a moved selection are captured
// pixel for pixel (checked against `import -window root` with `compare -metric AE`), the
// bar slides in beside the selection, and a capture that cannot be saved brings the
// overlay back after telling the user.
#include "common/settings/Settings.h"
#include "screenshot/editor/SelectionWindowWidget.h"
#include "screenshot/overlay/Manager.h"
#include "screenshot/overlay/SelectionWidget.h"
#include "screenshot/overlay/UnselectedHighlightedWidget.h"
#include "screenshot/widgets/MessageBoxWatcher.h"
#include "screenshot/widgets/SimpleBorder.h"
#include "screenshot/widgets/WidgetResources.h"
#include "support/ChildProcess.h"
#include "support/ColourWindow.h"
#include "support/FileText.h"
#include "support/OverlayCheck.h"
#include "support/RgbImage.h"
#include "support/SettingsSandbox.h"
#include "support/Wait.h"
#include "support/X11AppTest.h"

#include <QDateTime>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using tqtest::ChildProcess;
using tqtest::ColourWindow;
using tqtest::ProcessResult;
using tqtest::runProcess;
using tqtest::SettingsSandbox;
using tqtest::X11AppTest;

namespace fs = std::filesystem;

namespace {

constexpr QRect kWindow(200, 150, 480, 300);
constexpr int kBorder = 4;
constexpr int kBarHeight = 41;

std::string str(int value)
{
    return std::to_string(value);
}

class SelectionX11 : public X11AppTest {
protected:
    void SetUp() override
    {
        m_home = std::make_unique<SettingsSandbox>();
        m_home->setValue("Location", TQ_SOURCE_DIR);
        m_home->setValue("Cloud_Home_Folder_ember2", m_home->path() + "/Zovodev");
        startServer("1024x640x24");
        m_window = std::make_unique<ColourWindow>(kWindow);
        ASSERT_EQ(runProcess({"xdotool", "mousemove", "20", "620"}).exitCode, 0);
        // The desktop as it is before the overlay covers it.
        m_reference = m_scratch.filePath("reference.png").toStdString();
        ASSERT_EQ(runProcess({"import", "-window", "root", m_reference}).exitCode, 0);

        startApplicationOnServer();
        initWidgetResources();
        m_manager = std::make_unique<Manager>();
        m_manager->captureScreen();
        m_manager->activate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_manager->backdrop()));
    }

    void TearDown() override
    {
        m_manager.reset();
        m_window.reset();
        X11AppTest::TearDown();
        m_home.reset();
    }

    SelectionWidget* selection() const { return m_manager->selection(); }
    ActionToolbarSelection* bar() const { return selection()->bar(); }

    void moveTo(const QPoint& p) { xdotool({"mousemove", str(p.x()), str(p.y())}); }
    void click(const QPoint& p)
    {
        moveTo(p);
        xdotool({"click", "1"});
    }
    void drag(const QPoint& from, const QPoint& to)
    {
        moveTo(from);
        xdotool({"mousedown", "1"});
        // In steps, as a hand moves.
        moveTo((from * 2 + to) / 3);
        moveTo((from + to * 2) / 3);
        moveTo(to);
        xdotool({"mouseup", "1"});
    }

    // The selection shows `rect` and its bar has finished sliding in.
    bool selected(const QRect& rect)
    {
        return QTest::qWaitFor([&] {
            return selection()->isVisible() && selection()->geometry() == rect &&
                   bar()->isVisible() && bar()->height() == kBarHeight;
        });
    }

    void pressCapture()
    {
        QPushButton* button = bar()->captureButton();
        click(button->mapToGlobal(button->rect().center()));
    }

    // `compare -metric AE` of the capture file against the same region of the reference.
    void expectSameAsTheDesktop(const QString& capture, const QRect& rect)
    {
        const std::string crop = m_scratch.filePath("crop.png").toStdString();
        ASSERT_EQ(runProcess({"convert", m_reference, "-crop",
                              str(rect.width()) + "x" + str(rect.height()) + "+" + str(rect.x()) +
                                  "+" + str(rect.y()),
                              "+repage", crop})
                      .exitCode,
                  0);
        const std::string metric = m_scratch.filePath("metric.txt").toStdString();
        tqtest::ProcessOptions toMetric;
        toMetric.stderrPath = metric;
        ChildProcess compare({"compare", "-metric", "AE", crop, capture.toStdString(), "null:"},
                             toMetric);
        EXPECT_EQ(compare.waitForExit(std::chrono::seconds(20)), 0);
        EXPECT_EQ(tqtest::readFile(metric), "0");
        const ProcessResult size =
            runProcess({"identify", "-format", "%wx%h", capture.toStdString()});
        EXPECT_EQ(size.out, str(rect.width()) + "x" + str(rect.height()));
    }

    // Captures the current selection and checks the file; returns its path.
    QString captureAndCheck(const QRect& rect)
    {
        QSignalSpy captured(selection(), &SelectionWidget::signal_showCapturedWindow);
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        pressCapture();
        EXPECT_TRUE(QTest::qWaitFor([&] { return captured.count() == 1; }));
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        if (captured.count() != 1)
            return QString();
        const QString path = captured.front().at(0).toString();
        EXPECT_EQ(captured.front().at(1).toSize(), rect.size());
        const QString folder =
            QString::fromStdString(Settings::getStorageHiddenLocation()) + "/.Screenshots/";
        const QRegularExpressionMatch match =
            QRegularExpression("^" + QRegularExpression::escape(folder) +
                               "scrn-([0-9a-f]+)_original\\.png$")
                .match(path);
        EXPECT_TRUE(match.hasMatch()) << path.toStdString();
        const qint64 seconds = match.captured(1).toLongLong(nullptr, 16);
        EXPECT_GE(seconds, before);
        EXPECT_LE(seconds, after);
        // The overlay has made way for the editing window.
        EXPECT_FALSE(m_manager->backdrop()->isVisible());
        expectSameAsTheDesktop(path, rect);
        return path;
    }

    // The pixels a widget's background brush holds, or a null image.
    static QImage backgroundPixels(const QWidget* widget)
    {
        return widget->palette().brush(QPalette::Active, widget->backgroundRole()).textureImage();
    }

    // Pixels of the screen's rows above `bottom` that are not the overlay grey of the
    // desktop as it was before the overlay.
    long notGreyAbove(int bottom)
    {
        const tqtest::RgbImage reference = tqtest::RgbImage::load(m_reference);
        const tqtest::RgbImage shot =
            tqtest::RgbImage::captureRoot(m_scratch.filePath("shot.png").toStdString());
        if (reference.isEmpty() || shot.width() != reference.width() ||
            shot.height() != reference.height())
            return -1;
        long wrong = 0;
        for (int y = 0; y < bottom; ++y)
            for (int x = 0; x < shot.width(); ++x)
                wrong += shot.at(x, y) != tqtest::overlayGrey(reference.at(x, y));
        return wrong;
    }

    // Whether the overlay still holds its true-colour desktop image and shows its grey
    // (above the selection), and the selection shows its true colours.
    void expectDesktopImagesHeld()
    {
        ASSERT_FALSE(m_manager->colourImage().isNull());
        EXPECT_EQ(m_manager->backdrop()->backgroundImage(), &m_manager->colourImage());
        EXPECT_EQ(selection()->backgroundImage(), &m_manager->colourImage());
        // The grey is painted from the true colours; no palette brush holds a grey copy.
        EXPECT_TRUE(backgroundPixels(m_manager->backdrop()).isNull());
        long wrong = -1;
        // The screen is read while the overlay's events go on being handled.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                wrong = notGreyAbove(kWindow.top() - kBorder);
                return wrong == 0;
            },
            10000))
            << wrong << " pixels are not the overlay grey";
    }

    std::unique_ptr<SettingsSandbox> m_home;
    QTemporaryDir m_scratch;
    std::string m_reference;
    std::unique_ptr<ColourWindow> m_window;
    std::unique_ptr<Manager> m_manager;
};

TEST_F(SelectionX11, ClickedWindowIsCapturedPixelForPixel)
{
    click(kWindow.center());
    ASSERT_TRUE(selected(kWindow));
    // The bar hangs under the selection's bottom-right corner, by its border.
    const QRect frame = kWindow.adjusted(-kBorder, -kBorder, kBorder, kBorder);
    EXPECT_EQ(bar()->pos(), QPoint(frame.right() - bar()->width() - 5, frame.bottom()));
    EXPECT_EQ(bar()->sizeLabel()->text(), "480x300");

    captureAndCheck(kWindow);
    EXPECT_TRUE(fs::is_directory(m_home->path() + "/Zovodev/Screenshots"));
    EXPECT_EQ(Settings().readValue("screenshot_folder_location"),
              m_home->path() + "/Zovodev/Screenshots");
}

TEST_F(SelectionX11, DraggedRegionIsCapturedPixelForPixel)
{
    // Across the window's edge, from bottom right to top left.
    const QPoint from(820, 520);
    const QPoint to(610, 380);
    drag(from, to);
    const QRect region(to, from);
    ASSERT_TRUE(selected(region));
    captureAndCheck(region);
}

TEST_F(SelectionX11, MovedSelectionShowsAndCapturesItsNewPlace)
{
    click(kWindow.center());
    ASSERT_TRUE(selected(kWindow));

    const QPoint grip = kWindow.topLeft() + QPoint(40, 40);
    moveTo(grip);
    xdotool({"mousedown", "1"});
    moveTo(grip + QPoint(60, 40));
    moveTo(grip + QPoint(120, 80));
    const QRect moved = kWindow.translated(120, 80);
    EXPECT_TRUE(QTest::qWaitFor([&] { return selection()->geometry() == moved; }));
    // The bar makes way while the selection moves.
    EXPECT_FALSE(bar()->isVisible());
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(selected(moved));
    const QRect frame = moved.adjusted(-kBorder, -kBorder, kBorder, kBorder);
    EXPECT_EQ(bar()->pos(), QPoint(frame.right() - bar()->width() - 5, frame.bottom()));

    captureAndCheck(moved);
}

TEST_F(SelectionX11, UnsavableCaptureTellsTheUserAndBringsTheOverlayBack)
{
    // The storage "folder" is a file: neither it nor ".Screenshots" in it can be written.
    const std::string file = m_home->path() + "/storage-file";
    std::ofstream(file) << "keep";
    m_home->setValue("storage_hidden_location", file);

    click(kWindow.center());
    ASSERT_TRUE(selected(kWindow));
    QSignalSpy captured(selection(), &SelectionWidget::signal_showCapturedWindow);
    bool overlayHiddenWhileBoxUp = false;
    MessageBoxWatcher watcher(
        [&] { overlayHiddenWhileBoxUp = !m_manager->backdrop()->isVisible(); });
    pressCapture();

    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.seen().size() == 1; }));
    EXPECT_EQ(watcher.seen().front().title, "Brindle Zovodev");
    // The message names the folder that could not be made and why.
    EXPECT_EQ(watcher.seen().front().text.toStdString(),
              "Failed to save screenshot file. Please try again.\n[" + file +
                  "/.Screenshots]: Not a directory");
    EXPECT_EQ(watcher.seen().front().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_TRUE(watcher.seen().front().flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(overlayHiddenWhileBoxUp);
    // The overlay, the selection and its bar are back as they were, with the desktop
    // images to show them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_manager->backdrop()->isVisible(); }));
    EXPECT_TRUE(selected(kWindow));
    expectDesktopImagesHeld();
    EXPECT_EQ(backgroundPixels(selection()), m_manager->colourImage().copy(kWindow));
    EXPECT_EQ(captured.count(), 0);
    EXPECT_EQ(tqtest::readFile(file), "keep");

    // Once the folder can be written, capturing again works.
    m_home->setValue("storage_hidden_location", m_home->path() + "/.brindle");
    captureAndCheck(kWindow);
    EXPECT_EQ(watcher.seen().size(), 1u);
}

TEST_F(SelectionX11, OverlayLetsGoOfTheDesktopImagesOnceTheEditingWindowShows)
{
    // The window hovered first, so that the true-colour patch has shown its pixels too.
    moveTo(kWindow.center() + QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_manager->highlight()->isVisible(); }));
    click(kWindow.center());
    ASSERT_TRUE(selected(kWindow));
    expectDesktopImagesHeld();
    // A shallow copy: once nothing else refers to the pixels, it is their only owner.
    const QImage colour = m_manager->colourImage();
    ASSERT_FALSE(colour.isDetached());

    const QString path = captureAndCheck(kWindow);
    ASSERT_EQ(m_manager->editors().size(), 1);
    SelectionWindowWidget* editor = m_manager->editors().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));

    EXPECT_TRUE(m_manager->colourImage().isNull());
    EXPECT_EQ(m_manager->backdrop()->backgroundImage(), nullptr);
    EXPECT_EQ(selection()->backgroundImage(), nullptr);
    // No widget, palette or style cache of the overlay holds the desktop's pixels.
    EXPECT_TRUE(colour.isDetached());
    // The editing window goes on with the captured pixels.
    EXPECT_EQ(editor->currentBackgroundImage(), colour.copy(kWindow));
    EXPECT_EQ(QImage(path).convertToFormat(colour.format()), colour.copy(kWindow));
}

TEST_F(SelectionX11, WholeDesktopCaptureIsSharedWithTheEditingWindow)
{
    const QRect desktop(0, 0, 1024, 640);
    drag(desktop.topLeft(), desktop.bottomRight());
    ASSERT_TRUE(selected(desktop));
    const QImage colour = m_manager->colourImage();

    const QString path = captureAndCheck(desktop);
    ASSERT_EQ(m_manager->editors().size(), 1);
    SelectionWindowWidget* editor = m_manager->editors().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));

    EXPECT_EQ(m_manager->backdrop()->backgroundImage(), nullptr);
    // The editing window's image is the desktop image itself, not a copy of it.
    EXPECT_FALSE(colour.isDetached());
    EXPECT_EQ(editor->currentBackgroundImage(), colour);
    EXPECT_EQ(QImage(path).convertToFormat(colour.format()), colour);
}

}  // namespace
