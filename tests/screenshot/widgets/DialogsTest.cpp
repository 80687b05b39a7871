// The colour dialog with its "Fill" and "Frame" boxes, the notice that closes itself and
// the message box shown to the user.
#include "screenshot/widgets/CColorDialog.h"
#include "screenshot/widgets/MessageBoxWatcher.h"
#include "screenshot/widgets/UserMessageBox.h"
#include "screenshot/widgets/toolbars/PopupWindowWidget.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

// --- CColorDialog ----------------------------------------------------------------------

struct ToggleCase {
    const char* name;
    // Check states passed to the dialog in this order; an empty list leaves it as constructed.
    std::vector<int> states;
    bool expected;
};

void PrintTo(const ToggleCase& c, std::ostream* os)
{
    *os << c.name;
}

class ColourDialogFlags : public ::testing::TestWithParam<ToggleCase> {};

TEST_P(ColourDialogFlags, FollowCheckedAndUncheckedAndIgnorePartlyChecked)
{
    const ToggleCase& c = GetParam();
    CColorDialog dialog;
    // Both flags get the same sequence, so one expected value serves for the two. That they are
    // independent is tested separately with real clicks.
    for (int state : c.states) {
        dialog.toggleFillState(state);
        dialog.toggleFrameState(state);
    }
    EXPECT_EQ(dialog.fillState(), c.expected);
    EXPECT_EQ(dialog.frameState(), c.expected);
}

// A partly checked state must leave the flag as it was: after a checked state it stays true, and
// on its own it stays false.
INSTANTIATE_TEST_SUITE_P(
    States, ColourDialogFlags,
    ::testing::Values(ToggleCase{"untouched", {}, false},
                      ToggleCase{"checked", {Qt::Checked}, true},
                      ToggleCase{"checked_then_partly", {Qt::Checked, Qt::PartiallyChecked}, true},
                      ToggleCase{"partly_only", {Qt::PartiallyChecked}, false},
                      ToggleCase{"checked_then_unchecked", {Qt::Checked, Qt::Unchecked}, false},
                      ToggleCase{"on_off_on", {Qt::Checked, Qt::Unchecked, Qt::Checked}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColourDialog, ClickingTheBoxesSetsTheirOwnFlagOnly)
{
    CColorDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.fillCheckBox()->text(), "Fill");
    EXPECT_EQ(dialog.frameCheckBox()->text(), "Frame");
    EXPECT_FALSE(dialog.fillCheckBox()->isChecked());
    EXPECT_FALSE(dialog.frameCheckBox()->isChecked());

    // The frame box is clicked first and alone, so a click that reached the wrong flag would show.
    // The next two clicks turn fill on and frame off again, leaving the two flags opposite the
    // other way round.
    QTest::mouseClick(dialog.frameCheckBox(), Qt::LeftButton);
    EXPECT_FALSE(dialog.fillState());
    EXPECT_TRUE(dialog.frameState());
    QTest::mouseClick(dialog.fillCheckBox(), Qt::LeftButton);
    QTest::mouseClick(dialog.frameCheckBox(), Qt::LeftButton);
    EXPECT_TRUE(dialog.fillState());
    EXPECT_FALSE(dialog.frameState());
    dialog.reject();
    // The flags outlive the dialog's closing: the editing window reads them afterwards.
    EXPECT_TRUE(dialog.fillState());
}

TEST(ColourDialog, IsQtsOwnDialogAndTheBoxesCoverNoneOfItsControls)
{
    CColorDialog dialog;
    // The boxes are child widgets of the dialog, which would not appear in a colour dialog drawn
    // by the platform.
    EXPECT_TRUE(dialog.testOption(QColorDialog::DontUseNativeDialog));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(dialog.windowIcon().isNull());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    const QList<QCheckBox*> ours = {dialog.fillCheckBox(), dialog.frameCheckBox()};
    for (QCheckBox* box : ours) {
        ASSERT_TRUE(box->isVisible());
        // mapTo turns the box's corner into dialog coordinates, whatever parent the box sits in.
        // The box must lie wholly inside the dialog, or part of it would be cut off.
        EXPECT_TRUE(dialog.rect().contains(QRect(box->mapTo(&dialog, QPoint(0, 0)), box->size())));
    }
    EXPECT_FALSE(
        QRect(ours[0]->pos(), ours[0]->size()).intersects(QRect(ours[1]->pos(), ours[1]->size())));

    int controls = 0;
    for (QWidget* control : dialog.findChildren<QWidget*>()) {
        // Hidden widgets cannot be covered, and the boxes and their direct children would overlap
        // themselves, so all of these are left out.
        if (!control->isVisible() || ours.contains(control) ||
            ours.contains(control->parentWidget()))
            continue;
        ++controls;
        // Controls may be nested in other widgets, so their rectangles are brought into dialog
        // coordinates before being compared with the boxes.
        const QRect controlRect(control->mapTo(&dialog, QPoint(0, 0)), control->size());
        for (QCheckBox* box : ours) {
            const QRect boxRect(box->mapTo(&dialog, QPoint(0, 0)), box->size());
            EXPECT_FALSE(boxRect.intersects(controlRect))
                << box->text().toStdString() << " covers a " << control->metaObject()->className();
        }
    }
    // The dialog's own controls were there to be checked.
    EXPECT_GT(controls, 10);
}

// --- PopupWindowWidget -------------------------------------------------------------------

class CloseCounter : public QObject {
public:
    // Counts close events and not visibility, because a notice that was never shown has no visible
    // change to watch for.
    int closes = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            ++closes;
        // Returning false lets the event go on to the notice, which then closes as usual.
        return false;
    }
};

class NoticeCloses : public ::testing::TestWithParam<bool> {};

TEST_P(NoticeCloses, ByItselfAfterItsDelayShownOrNot)
{
    constexpr int kDelayMs = 60;
    // The delay is short to keep the test quick, yet the notice must still close when nothing ever
    // shows it.
    PopupWindowWidget notice(nullptr, kDelayMs);
    CloseCounter counter;
    notice.installEventFilter(&counter);
    notice.setInfoText("Image has been copied to the clipboard!");
    if (GetParam()) {
        notice.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&notice));
    }
    EXPECT_FALSE(notice.okButton()->isVisible());
    // Waiting for exactly one close also fails if two arrive before the first look.
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.closes == 1; }));
    EXPECT_FALSE(notice.isVisible());
    // A second close would come from the delay's timer again: a bounded look for one that
    // must not come.
    QTest::qWait(2 * kDelayMs);
    // Twice the delay, 120 ms, has passed by now, enough for a repeating timer to have fired
    // again.
    EXPECT_EQ(counter.closes, 1);
}

INSTANTIATE_TEST_SUITE_P(ShownOrNot, NoticeCloses, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "shown" : "never_shown"; });

TEST(Notice, ShowsTheIconAndTheTextInAFramelessWindowWithoutItsOkButton)
{
    // The default delay is checked at compile time, so the test need not wait a full second for
    // it.
    static_assert(PopupWindowWidget::kCloseAfterMs == 1000, "the notice stays up one second");
    // A delay of a minute keeps the timer from closing the notice while its contents are being
    // checked.
    PopupWindowWidget notice(nullptr, 60000);
    notice.setInfoText("Image has been copied to the clipboard!");
    notice.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&notice));
    EXPECT_EQ(notice.objectName(), "PopupWindowWidget");
    EXPECT_EQ(notice.size(), QSize(388, 81));
    EXPECT_EQ(notice.windowTitle(), "Brindle Ember");
    EXPECT_FALSE(notice.windowIcon().isNull());
    for (Qt::WindowType flag : {Qt::Dialog, Qt::X11BypassWindowManagerHint, Qt::FramelessWindowHint,
                                Qt::WindowStaysOnTopHint})
        EXPECT_TRUE(notice.windowFlags().testFlag(flag)) << flag;

    EXPECT_EQ(notice.iconLabel()->objectName(), "label");
    EXPECT_EQ(notice.iconLabel()->geometry(), QRect(20, 20, 29, 31));
    EXPECT_TRUE(notice.iconLabel()->styleSheet().contains(":/images/Resources/tq_flame_icon.png"));
    EXPECT_EQ(notice.infoLabel()->objectName(), "label_infoText");
    EXPECT_EQ(notice.infoLabel()->geometry(), QRect(70, 20, 301, 31));
    EXPECT_TRUE(notice.infoLabel()->wordWrap());
    EXPECT_EQ(notice.infoLabel()->text(), "Image has been copied to the clipboard!");
    EXPECT_EQ(notice.okButton()->objectName(), "pushButton_Ok");
    EXPECT_FALSE(notice.okButton()->isVisible());

    // The hidden button still closes the notice.
    notice.okButton()->click();
    // click() works on a button that is not visible, and the minute's delay is far from over, so
    // the close comes from the button.
    EXPECT_FALSE(notice.isVisible());
}

// --- UserMessageBox --------------------------------------------------------------------

TEST(UserMessage, IsAModalAlwaysOnTopBoxWithTheProductIconAndOneOkButton)
{
    // The watcher has to exist before the box is opened. The box is already recorded when show()
    // returns, so no waiting is needed.
    MessageBoxWatcher watcher;
    UserMessageBox::show("Failed to save screenshot file. Please try again.");
    // Asserted because front() below must not be called on an empty list; a second box would fail
    // here as well.
    ASSERT_EQ(watcher.seen().size(), 1u);
    // This refers to an entry held by the watcher, so it is valid only while the watcher lives.
    const MessageBoxWatcher::Seen& box = watcher.seen().front();
    EXPECT_EQ(box.title, "Brindle Zovodev");
    EXPECT_EQ(box.text, "Failed to save screenshot file. Please try again.");
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(box.modality, Qt::ApplicationModal);
    EXPECT_TRUE(box.flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(box.hasWindowIcon);
    EXPECT_TRUE(box.hasIconPixmap);
}

}  // namespace
