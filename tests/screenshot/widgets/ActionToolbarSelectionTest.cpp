// The selection bar: its buttons and what they emit, the hover images and hints, Escape,
// the size read-out, the capture file's base name and the drop-down.
#include "screenshot/widgets/ButtonStyleText.h"
#include "screenshot/widgets/toolbars/ActionToolbarSelection.h"
#include "support/FileText.h"
#include "support/SettingsSandbox.h"

#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

using tqtest::SettingsSandbox;

namespace {

// The overlay's backdrop stands in as parent; it records the keys that reach it.
class KeyRecorder : public QWidget {
public:
    // Keys are listed in order of arrival, one entry for each press; releases are not recorded.
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

// Records every height the bar takes while it is shown.
class HeightRecorder : public QObject {
public:
    // A height appears once for each resize event, so a step that leaves the size unchanged adds
    // nothing.
    std::vector<int> heights;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends the resize event after the new geometry is set, so height() already gives the
        // new value.
        if (event->type() == QEvent::Resize)
            heights.push_back(static_cast<QWidget*>(watched)->height());
        // Returning false lets the event go on to the bar, which is watched but not disturbed.
        return false;
    }
};

using tqtest::readFile;

class SelectionBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The setting must be in place before the bar is built, because the bar takes its style
        // sheet from this folder.
        m_home.setValue("Location", TQ_SOURCE_DIR);
        m_parent.resize(800, 600);
        m_parent.show();
        // The parent owns the bar and deletes it, so the fixture has no clean-up of its own.
        m_bar = new ActionToolbarSelection(&m_parent, 0);
    }

    SettingsSandbox m_home;
    // Declared after the settings, the parent and with it the bar are destroyed first, while the
    // sandbox still exists.
    KeyRecorder m_parent;
    ActionToolbarSelection* m_bar = nullptr;
};

struct ButtonCase {
    const char* objectName;
    // A pointer to the bar's getter, so that one loop can run the same checks on each button.
    QPushButton* (ActionToolbarSelection::*button)() const;
    // The number of times each signal is expected after a single click on this button.
    int captures, recaptures, cancels;
    const char* normalImage;
    const char* hoverImage;
    // The leading spaces, 1, 15 and 50 of them, belong to the text and are compared too.
    QString hint;
};

std::vector<ButtonCase> buttonCases()
{
    return {
        {"button_capture_screen", &ActionToolbarSelection::captureButton, 1, 0, 0,
         "captureImage_32x26.png", "captureImageHover_32x26.png",
         QStringLiteral(" Capture an image")},
        {"button_recapture_screen", &ActionToolbarSelection::recaptureButton, 0, 1, 0,
         "reCapture_32x26.png", "reCaptureHover_32x26.png",
         QString(15, ' ') + "Re-capture an image"},
        {"button_close_selection", &ActionToolbarSelection::closeButton, 0, 0, 1,
         "cancel_32x26.png", "cancelHover_32x26.png", QString(50, ' ') + "Cancel"},
    };
}

TEST_F(SelectionBar, EachButtonEmitsItsOwnSignalOnly)
{
    m_bar->show();
    for (const ButtonCase& c : buttonCases()) {
        SCOPED_TRACE(c.objectName);
        QPushButton* button = (m_bar->*c.button)();
        EXPECT_EQ(button->objectName(), c.objectName);
        EXPECT_TRUE(button->isFlat());
        // New spies for each button start from zero, and watching all three signals also catches a
        // button that sets off a neighbour's.
        QSignalSpy capture(m_bar, SIGNAL(signal_captureScreenshot()));
        QSignalSpy recapture(m_bar, SIGNAL(recaptureScreen()));
        QSignalSpy cancel(m_bar, SIGNAL(cancelScreen()));
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(capture.count(), c.captures);
        EXPECT_EQ(recapture.count(), c.recaptures);
        EXPECT_EQ(cancel.count(), c.cancels);
    }
}

TEST_F(SelectionBar, HoverPutsTheHoverImageAndHintAndLeavingPutsTheImageBack)
{
    EXPECT_EQ(m_bar->hintLabel()->objectName(), "label_size_text_hover");
    // The hint for capturing stands there before the pointer has been on any button.
    EXPECT_EQ(m_bar->hintLabel()->text(), " Capture an image");
    for (const ButtonCase& c : buttonCases()) {
        SCOPED_TRACE(c.objectName);
        QPushButton* button = (m_bar->*c.button)();
        const QString normal = QStringLiteral(":images/Resources/") + c.normalImage;
        const QString hover = QStringLiteral(":images/Resources/") + c.hoverImage;
        // Both images are in the bundle under the path the bar uses.
        EXPECT_TRUE(QFile::exists(normal));
        EXPECT_TRUE(QFile::exists(hover));

        // The event is sent straight to the button, so the test does not depend on where the real
        // pointer is. sendEvent returns after the event is handled, and the style can be checked
        // at once.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(button, &enter);
        EXPECT_EQ(button->styleSheet(), expectedButtonStyle(hover));
        // The start of the sheet is spelled out with its exact spacing, so the check does not rest
        // on expectedButtonStyle alone.
        EXPECT_TRUE(button->styleSheet().startsWith("background-image    : url( " + hover + ");"));
        EXPECT_EQ(m_bar->hintLabel()->text(), c.hint);

        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(button, &leave);
        EXPECT_EQ(button->styleSheet(), expectedButtonStyle(normal));
        EXPECT_EQ(ActionToolbarSelection::buttonStyleSheet(normal), expectedButtonStyle(normal));
        // The hint names the last button the pointer was on.
        EXPECT_EQ(m_bar->hintLabel()->text(), c.hint);
    }
}

TEST_F(SelectionBar, EscapeEmitsCancelOnceAndGoesNoFurtherOtherKeysGoToTheParent)
{
    QSignalSpy cancel(m_bar, SIGNAL(cancelScreen()));
    QSignalSpy keyPress(m_bar, SIGNAL(keyPress(QWidget*, QKeyEvent*)));
    QTest::keyClick(m_bar, Qt::Key_Escape);
    EXPECT_EQ(cancel.count(), 1);
    // The bar accepts Escape, which stops Qt from passing it up; otherwise the parent would see
    // the key as well.
    EXPECT_TRUE(m_parent.keys.empty());

    QTest::keyClick(m_bar, Qt::Key_A);
    EXPECT_EQ(cancel.count(), 1);
    // A key the bar does not handle is left unaccepted, and Qt then offers it to the parent
    // widget.
    EXPECT_EQ(m_parent.keys, std::vector<int>{Qt::Key_A});
    // The spy has been listening since before Escape, so this holds for both keys.
    EXPECT_EQ(keyPress.count(), 0);
}

TEST_F(SelectionBar, SizeReadOutWidensTheBarByTheTextLengthLessTwoEveryTime)
{
    // The first size comes twice on purpose: a width that added to the previous one would grow on
    // the second call.
    const struct {
        int w, h;
        const char* text;
    } cases[] = {
        {1920, 1080, "1920x1080"}, {1920, 1080, "1920x1080"}, {5, 5, "5x5"}, {640, 480, "640x480"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The text's length in characters sets the extra width: "1920x1080" has 9 and adds 7
        // pixels to the size hint, "5x5" has 3 and adds 1.
        m_bar->setSelectionSize(c.w, c.h);
        EXPECT_EQ(m_bar->sizeLabel()->text(), c.text);
        EXPECT_EQ(m_bar->sizeLabel()->objectName(), "label_size_capture");
        // Measured afresh each time: repeating a size gives the same width.
        EXPECT_EQ(m_bar->width(),
                  m_bar->sizeHint().width() + static_cast<int>(std::strlen(c.text)) - 2);
    }
}

TEST_F(SelectionBar, FileNameIsTheSecondsSince1970InHex)
{
    // The milliseconds are cut off, not rounded, so 999 more give the same name. Zero gives a
    // single digit without padding, and 4102444800 is beyond a signed 32-bit number, so the
    // seconds must be kept in a wider type.
    const struct {
        qint64 msecs;
        const char* name;
    } cases[] = {
        {1000000000LL * 1000, "scrn-3b9aca00.png"},
        {1000000000LL * 1000 + 999, "scrn-3b9aca00.png"},
        {0, "scrn-0.png"},
        {4102444800LL * 1000, "scrn-f4865700.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActionToolbarSelection::generateScreenshotFileName(c.msecs), c.name) << c.msecs;

    // The clock is read on both sides of the call, so the test also holds when a second passes in
    // between.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QString now = m_bar->generateScreenshotFileName();
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    // The pattern accepts lower-case digits only and is anchored at both ends, so nothing may
    // surround the name.
    const QRegularExpressionMatch match = QRegularExpression("^scrn-([0-9a-f]+)\\.png$").match(now);
    ASSERT_TRUE(match.hasMatch()) << now.toStdString();
    bool ok = false;
    const qint64 seconds = match.captured(1).toLongLong(&ok, 16);
    EXPECT_TRUE(ok);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
}

TEST_F(SelectionBar, ShowDropsDownThroughTheHeightsToFortyOne)
{
    // The read-out sets the bar's width, so it comes before the width is noted; the drop-down must
    // then change the height alone.
    m_bar->setSelectionSize(400, 300);
    const int width = m_bar->width();
    HeightRecorder recorder;
    // The filter has to be in place before show(), or the first heights would be missed.
    m_bar->installEventFilter(&recorder);
    m_bar->show();
    EXPECT_TRUE(m_bar->isVisible());
    // qWaitFor keeps the event loop running, which the transition needs to advance, and gives up
    // after its default time limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_bar->isTransitionRunning(); }));
    // The heights of the drop-down from 0.1 towards 41 by a tenth of the rest each step
    // (a height taken twice in a row resizes once).
    const std::vector<int> expected = {2,  4,  7,  11, 14, 16, 19, 21, 23, 25, 26, 28, 29,
                                       30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41};
    // Fractions are carried from step to step and cut off for the widget: 0.1 + 4.09 = 4.19 gives
    // 4, then 7.87 gives 7 and 11.18 gives 11.
    EXPECT_EQ(recorder.heights, expected);
    EXPECT_EQ(m_bar->size(), QSize(width, 41));

    // Shown again, it drops down again.
    recorder.heights.clear();
    // The bar has not been hidden in between, so show() on a visible bar must start the drop-down
    // from the top again.
    m_bar->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_bar->isTransitionRunning(); }));
    EXPECT_EQ(recorder.heights, expected);
}

TEST_F(SelectionBar, IsAChildWidgetStyledByThePopupSheetFromTheProgramFolder)
{
    EXPECT_EQ(m_bar->objectName(), "actionToolBarSelectionWidget");
    // The frameless and stay-on-top flags do not make it a window of its own; it stays inside the
    // parent.
    EXPECT_FALSE(m_bar->isWindow());
    EXPECT_TRUE(m_bar->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(m_bar->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const std::string sheet = readFile(TQ_SOURCE_DIR "/styles/screenshot_popup.css");
    // An empty sheet would also equal that of a bar that had loaded nothing, so the file's text is
    // checked first.
    ASSERT_FALSE(sheet.empty());
    EXPECT_EQ(m_bar->styleSheet().toStdString(), sheet);
    EXPECT_EQ(m_bar->styleSheetText().toStdString(), sheet);
    // The labels of the first row, left to right after the buttons.
    const auto* sizeText = m_bar->findChild<QLabel*>("label_size_capture_text");
    // The pointer is used on the next line, so the test must stop here if the label was not found.
    ASSERT_NE(sizeText, nullptr);
    EXPECT_EQ(sizeText->text(), "Size: ");
    // This is the text the label holds until setSelectionSize is first called.
    EXPECT_EQ(m_bar->sizeLabel()->text(), "485x500");
    const auto* empty = m_bar->findChild<QLabel*>("label_empty_space");
    ASSERT_NE(empty, nullptr);
    EXPECT_LT(m_bar->closeButton()->x(), sizeText->x());
    EXPECT_LT(sizeText->x(), m_bar->sizeLabel()->x());
    EXPECT_LT(m_bar->sizeLabel()->x(), empty->x());
    // The hint has a row of its own beneath the buttons.
    EXPECT_GT(m_bar->hintLabel()->y(), m_bar->captureButton()->y());
}

}  // namespace
