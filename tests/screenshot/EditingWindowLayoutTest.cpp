// The editing window on a real X server: what the user sees when the capture opens, the
// sizing of view and window around the image, the toolbars' places, dragging the window,
// the tools of the edit toolbar, the colour dialog and setting, delete, font, undo and
// redo.

#include "EditingWindowTestSupport.h"

#include "common/settings/Settings.h"
#include "screenshot/editor/SelectionWindowWidget.h"
#include "screenshot/widgets/AnnotationTestSupport.h"
#include "screenshot/widgets/CColorDialog.h"
#include "screenshot/widgets/QtPrinters.h"
#include "screenshot/widgets/annotations/AnnotationFrame.h"
#include "screenshot/widgets/annotations/AnnotationInterface.h"
#include "screenshot/widgets/toolbars/ActionToolbar.h"
#include "screenshot/widgets/toolbars/EditToolbar.h"
#include "support/ChildProcess.h"
#include "support/ServerSync.h"
#include "support/Wait.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using editing_test::EditingWindowTest;
using editing_test::MessageBoxCatcher;
using editing_test::toolOutput;
using editing_test::WindowDriver;
using Mode = SelectionWindowWidget::EditMode;

// How long a shown window may take to reach the screen.
constexpr int kPaintTimeoutMs = 5000;

// Counts top-level items of one type. Children are left out, since an annotation's handles are
// items of the scene too. An undone annotation is not counted, which lets the tests read the
// effect of undo and redo from this number.
int countOfType(const AnnotationInterface& scene, int type)
{
    int n = 0;
    for (QGraphicsItem* item : scene.items())
        n += item->type() == type && !item->parentItem() ? 1 : 0;
    return n;
}

class EditingWindowLayout : public EditingWindowTest {
protected:
    // The folder stored here is the one the system state test creates and reads its log from, so
    // the two paths have to stay the same.
    void SetUp() override
    {
        EditingWindowTest::SetUp();
        // The settings key must exist for the window's colour to be stored.
        home().setValue("storage_hidden_location", homePath() + "/.brindle");
    }

    // Draws through mouse events given to the scene, not through the X pointer. The frame tool
    // must be on before the drag, since the drag is what creates the frame; normal mode is
    // restored so that the next step of a test starts without a tool.
    void drawFrame(SelectionWindowWidget& window, QPointF from, QPointF to)
    {
        window.setEditMode(Mode::EDIT_MODE_FRAME_ADD);
        annotation_test::SceneMouse mouse(*window.scene());
        mouse.drag(from, to);
        window.setEditMode(Mode::EDIT_MODE_NORMAL);
    }
};

TEST_F(EditingWindowLayout, SmallCaptureIsShownWholeInTheViewWithToolbarsBelowAndLeft)
{
    const std::string capture = makeCapture(300, 200);
    SelectionWindowWidget& window = openWindow(capture);

    QGraphicsView* view = window.graphicsView();
    // The view starts 20 pixels inside the window, and the window is at (100, 100). The image
    // therefore begins at (120, 120) on the screen, the offset used for the screen capture further
    // down.
    EXPECT_EQ(view->geometry(), QRect(20, 20, 300, 200));
    // View + half the edit toolbar's width (51 / 2) + 20 - 3, and + half the action
    // toolbar's height at construction (43 / 2) + 20 - 1.
    EXPECT_EQ(window.geometry(), QRect(100, 100, 342, 240));
    // At 351 x 243 this label is larger than the 342 x 240 window, so its right and bottom edges
    // are cut off by the window.
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("label_bg"))->geometry(),
              QRect(0, 0, 351, 243));
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("label_bg_top"))->geometry(),
              QRect(3, 3, 335, 233));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Brindle Zovodev"));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Without a frame, and with no window manager running, the window's pos() and the corner of
    // its geometry() are the same point. The toolbar positions and the pointer positions in these
    // tests count on that.
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(window.windowIcon().isNull());

    ASSERT_TRUE(window.toolbarsVisible());
    EXPECT_TRUE(window.actionToolbar()->isVisible());
    EXPECT_TRUE(window.editToolbar()->isVisible());
    // The action toolbar's corner at (window right edge - its width - 1, window bottom
    // edge), the edit toolbar's at (window x - its width, window y - 2).
    EXPECT_EQ(window.actionToolbar()->pos(), QPoint(441 - 306 - 1, 339));
    EXPECT_EQ(window.editToolbar()->pos(), QPoint(100 - 51, 98));
    EXPECT_EQ(window.editMode(), Mode::EDIT_MODE_NORMAL);

    // What the screen shows in the view is the capture, pixel for pixel, once the window
    // has painted.
    const std::string shot = homePath() + "/screen.png";
    // Stays -1 until a screen capture has been compared, so a failure reporting -1 pixels means
    // that no capture was ever made, not that the picture was wrong.
    long differing = -1;
    // qWaitFor handles events between its attempts, and the window needs that in order to paint. A
    // single comparison right after opening could find the screen not yet drawn.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Any output from import is taken as an error message and the attempt is repeated. The
            // crop cuts the view's 300 x 200 pixels out of the root window, and +repage discards
            // the crop's offset so that the saved picture starts at (0, 0) like the capture.
            if (!toolOutput(
                     {"import", "-window", "root", "-crop", "300x200+120+120", "+repage", shot})
                     .empty())
                return false;
            differing = editing_test::differingPixels(shot, capture);
            return differing == 0;
        },
        kPaintTimeoutMs))
        << differing << " pixels differ";
}

TEST_F(EditingWindowLayout, LargeCapturesScrollInAViewSmallerThanTheImage)
{
    struct SizeCase {
        QSize image;
        QSize view;
        bool scrolls;
    };
    // The work area is the whole 1280 x 1024 screen (no window manager). The window with
    // its toolbars takes the view + 93 by the view + 84 pixels: a view of 1187 x 940 is
    // the largest that fits, and a larger one is cut to it and scrolls.
    const SizeCase cases[] = {
        {QSize(1229, 973), QSize(1187, 940), true},
        {QSize(1230, 400), QSize(1030, 400), true},
        {QSize(500, 974), QSize(500, 824), false},
        {QSize(1400, 1100), QSize(1187, 940), true},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.image.width()) + "x" + std::to_string(c.image.height()));
        const std::string capture = makeCapture(c.image.width(), c.image.height());
        // The window is constructed but not shown: the sizes checked below are those the
        // constructor leaves, before any event has been handled.
        SelectionWindowWidget window(QString::fromStdString(capture), QSize(), nullptr);
        QGraphicsView* view = window.graphicsView();
        EXPECT_EQ(view->geometry(), QRect(QPoint(20, 20), c.view));
        // The same sums as for the small capture: 25 and 21 are half the toolbar sizes 51 and 43
        // rounded down, 17 is 20 - 3 and 19 is 20 - 1. A view of 1187 x 940 gives a window of 1229
        // x 980.
        EXPECT_EQ(window.size(), QSize(c.view.width() + 25 + 17, c.view.height() + 21 + 19));
        EXPECT_EQ(view->horizontalScrollBarPolicy(),
                  c.scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        // The scene keeps the size of the whole image even when the view is cut, so scene
        // coordinates go on meaning image pixels.
        EXPECT_EQ(window.scene()->sceneRect(), QRectF(QPointF(0, 0), QSizeF(c.image)));
    }
}

TEST_F(EditingWindowLayout, DefaultFileNameIsScrnAndTheSecondsInLowerCaseHex)
{
    EXPECT_EQ(SelectionWindowWidget::defaultFileName(255), QStringLiteral("scrn-ff"));
    EXPECT_EQ(SelectionWindowWidget::defaultFileName(1000000000), QStringLiteral("scrn-3b9aca00"));

    // The window reads the clock by itself while it is constructed. Times taken before and after
    // give the range its value must fall in, so the test holds even if a second passes in between.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    SelectionWindowWidget window(QString::fromStdString(makeCapture(40, 30)), QSize(), nullptr);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    const QString name = window.actionToolbar()->defaultName();
    ASSERT_TRUE(name.startsWith(QStringLiteral("scrn-")));
    bool ok = false;
    // Skips the five characters of "scrn-" and reads the rest as hexadecimal; ok turns false if
    // something other than hex digits is left.
    const qint64 seconds = name.mid(5).toLongLong(&ok, 16);
    EXPECT_TRUE(ok && seconds >= before && seconds <= after) << name.toStdString();
    // The conversion above accepts capital digits as well, so lower case needs a check of its own.
    EXPECT_EQ(name, name.toLower());
    EXPECT_EQ(window.actionToolbar()->fileName(), name + QStringLiteral(".png"));
}

TEST_F(EditingWindowLayout, DraggingInNormalModeMovesTheWindowAndBringsToolbarsBackAfterwards)
{
    SelectionWindowWidget& window = openWindow(makeCapture(300, 200));
    const QPoint start = window.pos();
    // The border around the view belongs to the window itself.
    const QPoint grip = start + QPoint(8, 8);
    // The real pointer is moved through the X server. With the window at (100, 100) the grip is
    // (108, 108), inside the 20 pixel margin, so the press reaches the window and not the view.
    xdotool({"mousemove", std::to_string(grip.x()), std::to_string(grip.y())});
    xdotool({"mousedown", "1"});
    xdotool({"mousemove", std::to_string(grip.x() + 40), std::to_string(grip.y() + 25)});
    // Both moves are measured from the grip, not from each other. The window must end up (60, 30)
    // away from its start; one that added the two distances would land at (100, 55).
    xdotool({"mousemove", std::to_string(grip.x() + 60), std::to_string(grip.y() + 30)});
    // The toolbars are hidden while the button is still down and come back after the release,
    // which is why this is checked before the mouseup.
    EXPECT_FALSE(window.toolbarsVisible());
    EXPECT_FALSE(window.actionToolbar()->isVisible());
    xdotool({"mouseup", "1"});
    // The server's answers to the moves (the window's places as it sees them) have come
    // back, the last one after the others.
    ASSERT_TRUE(tqtest::syncWithServer());
    EXPECT_EQ(window.pos(), start + QPoint(60, 30));
    EXPECT_TRUE(window.toolbarsVisible());
    // QRect::right() and bottom() are the last pixels inside, x + width - 1 and y + height - 1.
    // After the move they are 501 and 369, which puts the action toolbar at (194, 369) and the
    // edit toolbar at (109, 128).
    const QRect moved = window.geometry();
    EXPECT_EQ(window.actionToolbar()->pos(), QPoint(moved.right() - 306 - 1, moved.bottom()));
    EXPECT_EQ(window.editToolbar()->pos(), QPoint(moved.x() - 51, moved.y() - 2));

    // With a tool chosen the same drag leaves the window where it is.
    window.editToolbar()->frameButton()->click();
    // The second half proves something only if a tool is really on; in normal mode the same drag
    // would move the window.
    ASSERT_EQ(window.editMode(), Mode::EDIT_MODE_FRAME_ADD);
    const QPoint grip2 = window.pos() + QPoint(8, 8);
    xdotool({"mousemove", std::to_string(grip2.x()), std::to_string(grip2.y())});
    xdotool({"mousedown", "1"});
    xdotool({"mousemove", std::to_string(grip2.x() + 50), std::to_string(grip2.y() + 50)});
    xdotool({"mouseup", "1"});
    // A move asked for while the drag was handled would have come back from the server.
    ASSERT_TRUE(tqtest::syncWithServer());
    EXPECT_EQ(window.pos(), start + QPoint(60, 30));
}

TEST_F(EditingWindowLayout, HidingAndShowingAgainReplacesTheToolbars)
{
    SelectionWindowWidget& window = openWindow(makeCapture(120, 90));
    window.hide();
    EXPECT_FALSE(window.toolbarsVisible());
    EXPECT_FALSE(window.editToolbar()->isVisible());
    // The window is moved while hidden, so the toolbars' places have to be worked out again when
    // it is shown. Kept from the first showing, the edit toolbar would be at (49, 98) instead of
    // (249, 198).
    window.move(300, 200);
    window.show();
    EXPECT_TRUE(window.toolbarsVisible());
    EXPECT_EQ(window.editToolbar()->pos(), QPoint(300 - 51, 198));
}

TEST_F(EditingWindowLayout, ToolButtonsSwitchTheSceneToolAndBackWithOneClickEach)
{
    SelectionWindowWidget& window = openWindow(makeCapture(120, 90));
    EditToolbar* bar = window.editToolbar();
    // One click and the state expected after it: the window's mode, the scene's tool and the
    // cursor, which have to change together.
    struct Step {
        QPushButton* button;
        Mode mode;
        AnnotationInterface::Mode tool;
        Qt::CursorShape cursor;
    };
    // The steps run on one window and build on each other, so their order matters. A second click
    // on the same button returns to normal mode, while text, frame and highlight follow each other
    // directly: choosing another tool replaces the current one without a stop in normal mode.
    const Step steps[] = {
        {bar->arrowButton(), Mode::EDIT_MODE_ARROW_ADD, AnnotationInterface::MODE_ARROW,
         Qt::CrossCursor},
        {bar->arrowButton(), Mode::EDIT_MODE_NORMAL, AnnotationInterface::MODE_NONE,
         Qt::OpenHandCursor},
        {bar->textButton(), Mode::EDIT_MODE_TEXT_ADD, AnnotationInterface::MODE_TEXT,
         Qt::CrossCursor},
        {bar->frameButton(), Mode::EDIT_MODE_FRAME_ADD, AnnotationInterface::MODE_FRAME,
         Qt::CrossCursor},
        {bar->highlightButton(), Mode::EDIT_MODE_HIGHLIGHT_ADD, AnnotationInterface::MODE_HIGHLIGHT,
         Qt::CrossCursor},
        {bar->highlightButton(), Mode::EDIT_MODE_NORMAL, AnnotationInterface::MODE_NONE,
         Qt::OpenHandCursor},
        // Undo leaves the tool's mode through the tool's own report.
        {bar->arrowButton(), Mode::EDIT_MODE_ARROW_ADD, AnnotationInterface::MODE_ARROW,
         Qt::CrossCursor},
        {bar->undoButton(), Mode::EDIT_MODE_NORMAL, AnnotationInterface::MODE_NONE,
         Qt::OpenHandCursor},
    };
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        step.button->click();
        EXPECT_EQ(window.editMode(), step.mode);
        EXPECT_EQ(window.scene()->mode(), step.tool);
        EXPECT_EQ(window.cursor().shape(), step.cursor);
    }
}

TEST_F(EditingWindowLayout, BlurToolWarnsOnceThenTogglesLikeTheOthers)
{
    SelectionWindowWidget& window = openWindow(makeCapture(120, 90));
    // The catcher has to exist before the click, because the box opens while click() is still
    // running; the check right after the click already expects to find it.
    MessageBoxCatcher catcher;
    window.editToolbar()->blurButton()->click();
    ASSERT_EQ(catcher.boxes().size(), 1u);
    const editing_test::ShownBox& box = catcher.boxes().front();
    EXPECT_EQ(box.title, QStringLiteral("Brindle Zovodev"));
    EXPECT_EQ(box.text, QStringLiteral("Blur operation cannot be undone."));
    EXPECT_TRUE(box.stayOnTop);
    EXPECT_TRUE(box.applicationModal);
    EXPECT_TRUE(box.hasIcon);
    EXPECT_EQ(box.buttonCount, 1);
    EXPECT_EQ(window.editMode(), Mode::EDIT_MODE_BLURTOOL_ADD);
    EXPECT_EQ(window.scene()->mode(), AnnotationInterface::MODE_BLUR);
    // The warning informs and does not ask: once it is closed the tool is on and its button stays
    // pressed.
    EXPECT_TRUE(window.editToolbar()->blurButton()->isChecked());

    // The next two clicks switch the tool off and on again. Entering blur mode a second time is
    // what would bring up another warning if it were shown each time.
    window.editToolbar()->blurButton()->click();
    EXPECT_EQ(window.editMode(), Mode::EDIT_MODE_NORMAL);
    window.editToolbar()->blurButton()->click();
    EXPECT_EQ(window.editMode(), Mode::EDIT_MODE_BLURTOOL_ADD);
    // A second warning, shown with the click or from the event loop after it, would have
    // been caught by now.
    ASSERT_TRUE(tqtest::syncWithServer());
    EXPECT_EQ(catcher.boxes().size(), 1u);
}

TEST_F(EditingWindowLayout, EmptyColourSettingStartsRedAndStoredColoursAreRead)
{
    {
        // Constructing the window is enough to write the default colour to the settings, which are
        // read back afterwards. The block ends this window before the loop stores other values.
        SelectionWindowWidget window(QString::fromStdString(makeCapture(40, 30)), QSize(), nullptr);
        EXPECT_EQ(Settings().getScreenshotSelectedColor(), "255,0,4");
        EXPECT_EQ(window.scene()->color(), QColor(255, 0, 4, 255));
    }
    // Parts that are empty, missing or not a number count as 0, and parts after the third are
    // ignored: "12,,x" becomes (12, 0, 0) and "1,2,3,4" becomes (1, 2, 3). Each part is limited to
    // 0 to 255 by itself, so "-5,999,12" becomes (0, 255, 12).
    const std::pair<std::string, QColor> stored[] = {
        {"0,128,255", QColor(0, 128, 255)},
        {"12,,x", QColor(12, 0, 0)},
        {"1,2,3,4", QColor(1, 2, 3)},
        {"7", QColor(7, 0, 0)},
        // Hand-edited values out of range are clamped, not turned into an invalid colour.
        {"300,0,0", QColor(255, 0, 0)},
        {"-5,999,12", QColor(0, 255, 12)},
    };
    for (const auto& [text, colour] : stored) {
        // The value is stored before the window is constructed, since that is when the window
        // reads its colour.
        home().setValue("screenshot_selectedcolor", text);
        SelectionWindowWidget window(QString::fromStdString(makeCapture(40, 30)), QSize(), nullptr);
        EXPECT_EQ(window.scene()->color(), colour) << text;
        // Reading a malformed value must not rewrite it. The limits apply to the scene's colour,
        // while the setting and the button's style sheet keep the text as stored.
        EXPECT_EQ(Settings().getScreenshotSelectedColor(), text);
        EXPECT_TRUE(window.editToolbar()->colorButton()->styleSheet().contains(
            QStringLiteral("rgb(") + QString::fromStdString(text) + QStringLiteral(");")))
            << text;
    }
}

TEST_F(EditingWindowLayout, ColourDialogRecoloursTheSelectionAndStoresTheColour)
{
    SelectionWindowWidget& window = openWindow(makeCapture(300, 200));
    drawFrame(window, QPointF(20, 20), QPointF(120, 90));
    drawFrame(window, QPointF(150, 100), QPointF(250, 180));
    QList<AnnotationFrame*> frames;
    for (QGraphicsItem* item : window.scene()->items())
        if (item->type() == AnnotationFrame::Type)
            frames.append(static_cast<AnnotationFrame*>(item));
    ASSERT_EQ(frames.size(), 2);
    // A frame may still be selected from being drawn. Clearing first leaves exactly one frame
    // selected, so the other can show that the dialog's choice goes to the selection alone.
    window.scene()->clearSelection();
    frames[0]->setSelected(true);

    // The user picks a colour, ticks Fill and accepts. This driver goes before the next
    // dialog opens: two alive for the same kind of window would race for that dialog.
    {
        // The first function picks the window to act on and the second works it. The driver must
        // be there before the click, because the dialog runs to its end inside click().
        WindowDriver accept([](QWidget* w) { return qobject_cast<CColorDialog*>(w) != nullptr; },
                            [](QWidget* w) {
                                auto* dialog = qobject_cast<CColorDialog*>(w);
                                dialog->setCurrentColor(QColor(0, 128, 255));
                                dialog->fillCheckBox()->setChecked(true);
                                // The timer lets this function return before the dialog closes.
                                // Giving the dialog as the context drops the call if the dialog is
                                // destroyed first.
                                QTimer::singleShot(0, dialog, &QDialog::accept);
                            });
        window.editToolbar()->colorButton()->click();
        ASSERT_EQ(accept.handled(), 1);
        EXPECT_EQ(Settings().getScreenshotSelectedColor(), "0,128,255");
        EXPECT_EQ(window.scene()->color(), QColor(0, 128, 255));
        EXPECT_EQ(frames[0]->color(), QColor(0, 128, 255));
        EXPECT_TRUE(frames[0]->fillFlag());
        EXPECT_NE(frames[1]->color(), QColor(0, 128, 255));
        EXPECT_FALSE(frames[1]->fillFlag());
        EXPECT_TRUE(window.editToolbar()->colorButton()->styleSheet().contains(
            QStringLiteral("rgb(0,128,255);")));
    }

    // A cancelled dialog changes nothing.
    WindowDriver cancel([](QWidget* w) { return qobject_cast<CColorDialog*>(w) != nullptr; },
                        [](QWidget* w) {
                            auto* dialog = qobject_cast<CColorDialog*>(w);
                            // A colour different from the current one is set before the dialog is
                            // rejected, so a window that took over the choice without an accept
                            // would be found out.
                            dialog->setCurrentColor(QColor(9, 9, 9));
                            QTimer::singleShot(0, dialog, &QDialog::reject);
                        });
    window.editToolbar()->colorButton()->click();
    // Had no dialog opened, the checks that nothing changed would pass without testing anything.
    ASSERT_EQ(cancel.handled(), 1);
    EXPECT_EQ(Settings().getScreenshotSelectedColor(), "0,128,255");
    EXPECT_EQ(window.scene()->color(), QColor(0, 128, 255));
}

TEST_F(EditingWindowLayout, DeleteRemovesSelectedAnnotationsForGood)
{
    SelectionWindowWidget& window = openWindow(makeCapture(300, 200));
    drawFrame(window, QPointF(20, 20), QPointF(120, 90));
    drawFrame(window, QPointF(150, 100), QPointF(250, 180));
    AnnotationInterface& scene = *window.scene();
    ASSERT_EQ(countOfType(scene, AnnotationFrame::Type), 2);

    QAction* deleteAction = nullptr;
    QAction* backspaceAction = nullptr;
    // The actions are found by their shortcuts among those added to the window, so changing a
    // shortcut makes the ASSERTs below fail rather than the deletion checks.
    for (QAction* action : window.actions()) {
        if (action->shortcut() == QKeySequence(QKeySequence::Delete))
            deleteAction = action;
        if (action->shortcut() == QKeySequence(Qt::Key_Backspace))
            backspaceAction = action;
    }
    ASSERT_NE(deleteAction, nullptr);
    ASSERT_NE(backspaceAction, nullptr);
    EXPECT_EQ(deleteAction->statusTip(), QStringLiteral("Delete item from screenshot"));

    QGraphicsItem* first = nullptr;
    for (QGraphicsItem* item : scene.items())
        if (item->type() == AnnotationFrame::Type && !first)
            first = item;
    scene.clearSelection();
    first->setSelected(true);
    // The frame's handles are selected with it at times: only top-level items go.
    for (QGraphicsItem* child : first->childItems())
        child->setSelected(true);
    // Triggering the action runs what the Delete key would run, without depending on keyboard
    // focus.
    deleteAction->trigger();
    EXPECT_EQ(countOfType(scene, AnnotationFrame::Type), 1);
    // The deleted item may no longer exist, so its pointer is compared and not followed. An entry
    // left in the undo list would let a later undo or redo reach it.
    EXPECT_FALSE(scene.undoList().contains(first));

    // Undo and redo cannot bring it back; they work on the other frame.
    window.editToolbar()->undoButton()->click();
    // One frame is left and the deletion is no undo step, so undo takes away that frame (1 to 0)
    // and redo brings it back (0 to 1).
    EXPECT_EQ(countOfType(scene, AnnotationFrame::Type), 0);
    window.editToolbar()->redoButton()->click();
    EXPECT_EQ(countOfType(scene, AnnotationFrame::Type), 1);

    // Nothing selected: Backspace removes nothing.
    scene.clearSelection();
    backspaceAction->trigger();
    EXPECT_EQ(countOfType(scene, AnnotationFrame::Type), 1);
}

TEST_F(EditingWindowLayout, EachUndoOrRedoClickUndoesOrRedoesExactlyOneStep)
{
    SelectionWindowWidget& window = openWindow(makeCapture(300, 200));
    drawFrame(window, QPointF(10, 10), QPointF(60, 60));
    drawFrame(window, QPointF(80, 10), QPointF(130, 60));
    drawFrame(window, QPointF(150, 10), QPointF(200, 60));
    AnnotationInterface& scene = *window.scene();
    EditToolbar* bar = window.editToolbar();
    ASSERT_EQ(countOfType(scene, AnnotationFrame::Type), 3);

    // The number beside each button is the count of frames expected after the click, starting from
    // three. A button connected twice would undo two steps at once, and the first click would
    // leave 1 instead of 2.
    const std::pair<QPushButton*, int> clicks[] = {
        {bar->undoButton(), 2}, {bar->undoButton(), 1}, {bar->redoButton(), 2},
        {bar->undoButton(), 1}, {bar->redoButton(), 2}, {bar->redoButton(), 3},
    };
    int index = 0;
    for (const auto& [button, expected] : clicks) {
        button->click();
        EXPECT_EQ(countOfType(scene, AnnotationFrame::Type), expected) << "click " << index++;
    }
}

TEST_F(EditingWindowLayout, FontActionsGiveTheSceneAnEighteenPointFont)
{
    SelectionWindowWidget& window = openWindow(makeCapture(120, 90));
    QAction* bold = nullptr;
    QAction* italic = nullptr;
    QAction* underline = nullptr;
    for (QAction* action : window.actions()) {
        if (action->shortcut() == QKeySequence(QStringLiteral("Ctrl+B")))
            bold = action;
        if (action->shortcut() == QKeySequence(QStringLiteral("Ctrl+I")))
            italic = action;
        if (action->shortcut() == QKeySequence(QStringLiteral("Ctrl+U")))
            underline = action;
    }
    ASSERT_TRUE(bold && italic && underline);
    EXPECT_TRUE(bold->isCheckable());
    // The actions are checkable, so each trigger flips one attribute and leaves the others alone.
    // Bold is triggered twice in this test and ends up off again.
    bold->trigger();
    underline->trigger();
    QFont font = window.scene()->font();
    EXPECT_EQ(font.pointSize(), 18);
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_FALSE(font.italic());
    EXPECT_TRUE(font.underline());
    bold->trigger();
    italic->trigger();
    // The variable holds a copy, so the font has to be fetched again to see the later changes.
    font = window.scene()->font();
    EXPECT_EQ(font.weight(), QFont::Normal);
    EXPECT_TRUE(font.italic());
}

TEST_F(EditingWindowLayout, UnreadableCaptureStillOpensAnEmptyWindow)
{
    const std::string missing = homePath() + "/no-such-capture.png";
    SelectionWindowWidget& window = openWindow(missing);
    EXPECT_TRUE(window.backgroundImage().isNull());
    // A null image has size 0 x 0 and the view takes over that size; no minimum is applied.
    EXPECT_EQ(window.graphicsView()->size(), QSize(0, 0));
    EXPECT_TRUE(window.renderScreenshot().isNull());
    // The path is kept although nothing could be loaded from it.
    EXPECT_EQ(window.imagePath(), QString::fromStdString(missing));
}

// Relays the hub's request as the capture controller does, by the signals' names.
class StateRequester : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // The connection by name compares signatures as text, so the parameter type must be spelled
    // with its namespace here just as in the SIGNAL and SLOT strings.
    void signal_systemStateLog(Basin::DumpDetail detail);
};

TEST_F(EditingWindowLayout, SystemStateRequestsAppendOneBlockAboutThisWindow)
{
    // This is the folder that SetUp stored as storage_hidden_location; it is made before the first
    // request so that the log can be written into it.
    const std::string hidden = homePath() + "/.brindle";
    std::filesystem::create_directories(hidden);
    home().setValue("screenshot_selectedcolor", "0,128,255");
    SelectionWindowWidget& window = openWindow(makeCapture(120, 90));
    window.editToolbar()->arrowButton()->click();

    qRegisterMetaType<Basin::DumpDetail>("Basin::DumpDetail");
    StateRequester requester;
    // A connection by name is resolved at run time: a misspelled or changed slot still compiles
    // and just fails to connect. The ASSERT catches that here, not later as an empty log.
    ASSERT_TRUE(QObject::connect(&requester, SIGNAL(signal_systemStateLog(Basin::DumpDetail)),
                                 &window, SLOT(handle_systemStateLog(Basin::DumpDetail))));
    const int actionHeight = window.actionToolbar()->height();
    // Three requests, two blocks: the brief one and the one with value 3 each append a block to
    // the same file, the silent one adds nothing. That is why the counts below are 2.
    Q_EMIT requester.signal_systemStateLog(Basin::kDumpBrief);
    Q_EMIT requester.signal_systemStateLog(static_cast<Basin::DumpDetail>(3));
    Q_EMIT requester.signal_systemStateLog(Basin::kDumpSilent);

    const std::string log = editing_test::readFile(hidden + "/screenshotSystemState.txt");
    const auto count = [&log](const std::string& text) {
        std::size_t n = 0;
        // Each search starts one character after the last hit, so the loop moves on and ends when
        // find returns npos.
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("START SYSTEM STATE LOG"), 2u);
    EXPECT_EQ(count("Screenshot action tool is at EDIT_MODE_ARROW_ADD \r\n"), 2u);
    EXPECT_EQ(count("Current selected color is r,g,b: 0,128,255\r\n"), 2u);
    const QPoint bar = window.editToolbar()->pos();
    EXPECT_EQ(count("Current edit tool bar window position(x,y): " + std::to_string(bar.x()) +
                    ", " + std::to_string(bar.y()) + "\r\n"),
              2u);
    // The bar may still be sliding in: its height as it was at the requests.
    EXPECT_EQ(count("Current action tool bar window dimension(w,h): 306, " +
                    std::to_string(actionHeight) + "\r\n"),
              2u);
}

}  // namespace

#include "EditingWindowLayoutTest.moc"

using tqtest::ChildProcess;
