// The edit toolbar: the tools as one exclusive group, the signals each click gives and
// their order, undo and redo (one action per click), the colour button's look and the
// keys.

#include "QtPrinters.h"

#include "screenshot/widgets/toolbars/EditToolbar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Every signal of the bar, in the order emitted.
class SignalLog {
public:
    // Each connection stores this log's address in its lambda. A log must therefore stay where it
    // was built, neither copied nor moved, for as long as the bar emits.
    explicit SignalLog(EditToolbar& bar)
    {
        record(bar, &EditToolbar::addArrowToggle, "arrow");
        record(bar, &EditToolbar::addTextToggle, "text");
        record(bar, &EditToolbar::addFrameToggle, "frame");
        record(bar, &EditToolbar::addHighlightToggle, "highlight");
        record(bar, &EditToolbar::addBlurToolToggle, "blur");
        record(bar, &EditToolbar::cancelScreen, "cancel");
        record(bar, &EditToolbar::addColorDialogToggle, "colour");
        record(bar, &EditToolbar::undoButtonToggle, "undo");
        record(bar, &EditToolbar::redoButtonToggle, "redo");
        // keyPress belongs to the base class and carries arguments, so it does not fit the pointer
        // type record() takes. It gets its own lambda, which drops both arguments and logs only
        // the name.
        QObject::connect(&bar, &ChildWidget::keyPress,
                         [this](QWidget*, QKeyEvent*) { names.push_back("keyPress"); });
    }

    std::vector<std::string> names;

private:
    // Accepts signals without arguments only. The bar and the log live in one thread, so the
    // lambda runs inside the emit and the names land in true emission order, nested emissions
    // included.
    void record(EditToolbar& bar, void (EditToolbar::*signal)(), const char* name)
    {
        QObject::connect(&bar, signal, [this, name] { names.push_back(name); });
    }
};

using Checked = std::vector<std::string>;

// The result follows the table below, not the order of the clicks. Clicking redo and then undo
// gives {"undo", "redo"}, so expected lists must be written in table order. The colour button is
// left out, and its own check state is therefore not compared.
Checked checkedButtons(const EditToolbar& bar)
{
    const std::pair<const char*, QPushButton*> buttons[] = {
        {"arrow", bar.arrowButton()}, {"text", bar.textButton()},
        {"frame", bar.frameButton()}, {"highlight", bar.highlightButton()},
        {"blur", bar.blurButton()},   {"undo", bar.undoButton()},
        {"redo", bar.redoButton()},
    };
    Checked checked;
    for (const auto& [name, button] : buttons) {
        if (button->isChecked())
            checked.push_back(name);
    }
    return checked;
}

// Maps the names used in ClickCase::clicks to buttons. Any other name gives nullptr, and the click
// loop calls click() on the result directly, so a new button needs a branch here before a case can
// name it.
QPushButton* buttonNamed(const EditToolbar& bar, const std::string& name)
{
    if (name == "arrow")
        return bar.arrowButton();
    if (name == "text")
        return bar.textButton();
    if (name == "frame")
        return bar.frameButton();
    if (name == "highlight")
        return bar.highlightButton();
    if (name == "blur")
        return bar.blurButton();
    if (name == "colour")
        return bar.colorButton();
    if (name == "undo")
        return bar.undoButton();
    if (name == "redo")
        return bar.redoButton();
    return nullptr;
}

struct ClickCase {
    const char* name;
    std::vector<std::string> clicks;
    // The whole log after the last click, so an extra or missing signal fails the case too.
    std::vector<std::string> emitted;
    // In the order of checkedButtons(), which may differ from the order of the clicks.
    Checked checked;
};

TEST(EditToolbarTest, ClicksGiveTheseSignalsInThisOrderAndLeaveTheseButtonsChecked)
{
    // Undo and redo are not symmetric. Undo then redo leaves only redo checked, while redo then
    // undo leaves both checked. Their check state also says nothing about how often they ran: a
    // second click on undo unchecks it and still emits "undo".
    const std::vector<ClickCase> cases = {
        {"one tool", {"arrow"}, {"arrow"}, {"arrow"}},
        {"each tool", {"text"}, {"text"}, {"text"}},
        {"the checked tool again unchecks all", {"arrow", "arrow"}, {"arrow", "arrow"}, {}},
        // The arrow is unchecked with the tools' signals blocked: only frame reports.
        {"another tool replaces the checked one",
         {"arrow", "frame"},
         {"arrow", "frame"},
         {"frame"}},
        {"a run through the tools",
         {"highlight", "blur", "text"},
         {"highlight", "blur", "text"},
         {"text"}},
        // Undo unchecks the arrow, whose slot reports it so the window leaves the mode.
        {"undo while a tool is checked", {"arrow", "undo"}, {"arrow", "arrow", "undo"}, {"undo"}},
        {"undo twice is two undos", {"undo", "undo"}, {"undo", "undo"}, {}},
        // One click, one action: redo unchecks undo without running undo.
        {"redo after undo is one redo", {"undo", "redo"}, {"undo", "redo"}, {"redo"}},
        {"redo twice is two redos", {"redo", "redo"}, {"redo", "redo"}, {}},
        {"undo after redo leaves redo as it is",
         {"redo", "undo"},
         {"redo", "undo"},
         {"undo", "redo"}},
        {"redo while a tool is checked", {"blur", "redo"}, {"blur", "blur", "redo"}, {"redo"}},
        {"a tool after undo leaves undo alone",
         {"undo", "frame"},
         {"undo", "frame"},
         {"frame", "undo"}},
        {"the colour button touches no other",
         {"arrow", "colour", "colour"},
         {"arrow", "colour", "colour"},
         {"arrow"}},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bar for each case, since check states would otherwise carry over into the next
        // one. The log is attached before the first click so that nothing is missed.
        EditToolbar bar(nullptr);
        SignalLog log(bar);
        // click() toggles the button and emits before it returns, so the bar need not be shown and
        // no event loop has to run.
        for (const std::string& click : c.clicks)
            buttonNamed(bar, click)->click();
        EXPECT_EQ(log.names, c.emitted);
        EXPECT_EQ(checkedButtons(bar), c.checked);
    }
}

// Checking blur from code replaces the checked arrow just as a click would, and the arrow's
// unchecking stays silent. The log grows from "arrow" to "arrow", "blur" when blur goes on, and
// gains a second "blur" when it goes off.
TEST(EditToolbarTest, SetBlurToolCheckedReportsThroughTheBlurSlot)
{
    EditToolbar bar(nullptr);
    SignalLog log(bar);
    bar.arrowButton()->click();
    bar.setBlurToolChecked(true);
    EXPECT_EQ(checkedButtons(bar), Checked{"blur"});
    bar.setBlurToolChecked(false);
    EXPECT_EQ(checkedButtons(bar), Checked{});
    EXPECT_EQ(log.names, (std::vector<std::string>{"arrow", "blur", "blur"}));
    // Unchanged state: no report.
    bar.setBlurToolChecked(false);
    EXPECT_EQ(log.names.size(), 3u);
}

// Without the block the same two clicks would log "arrow", "arrow", "undo", the second arrow
// coming from undo unchecking the tool. With it both arrow reports vanish and undo's own signal
// still gets through.
TEST(EditToolbarTest, BlockToolSignalsSilencesOnlyTheTools)
{
    EditToolbar bar(nullptr);
    SignalLog log(bar);
    bar.blockToolSignals(true);
    bar.arrowButton()->click();
    bar.undoButton()->click();
    bar.blockToolSignals(false);
    EXPECT_EQ(log.names, std::vector<std::string>{"undo"});
}

TEST(EditToolbarTest, ColourButtonStyleFollowsTheColour)
{
    const std::string tail =
        " border-radius: 5px; border-width: 3px; min-height: 17px; min-width: 10px; border-style: solid; }";
    // The border is normally 209,209,209. A background of that same grey gets the border 255, 11,
    // 55 instead, and a null string gives the background 255,11,55. The sheets are compared as
    // exact text, so the spaces after the commas, which differ between the cases, count as well.
    const std::pair<QString, std::string> cases[] = {
        {QStringLiteral("255,0,4"),
         ".QPushButton#button_color_dialog { background-color: rgb(255,0,4); "
         "border-color: rgb(209,209,209);" +
             tail},
        {QStringLiteral("209,209,209"),
         ".QPushButton#button_color_dialog { background-color: rgb(209,209,209); "
         "border-color: rgb(255, 11, 55);" +
             tail},
        {QString(),
         ".QPushButton#button_color_dialog { background-color: rgb(255,11,55); "
         "border-color: rgb(209, 209, 209);" +
             tail},
    };
    // One bar serves all the cases, so each call has to replace the previous sheet rather than add
    // to it.
    EditToolbar bar(nullptr);
    for (const auto& [rgb, css] : cases) {
        bar.setColorDialogButtonCSS(rgb);
        EXPECT_EQ(bar.colorButton()->styleSheet().toStdString(), css) << rgb.toStdString();
    }
}

TEST(EditToolbarTest, EscapeCancelsAndOtherKeysAreReported)
{
    // Declared before the bar so that it is destroyed after it. A parent that went first would
    // delete its child, and this child lives on the stack.
    QWidget parent;
    EditToolbar bar(&parent);
    SignalLog log(bar);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers directly and returns after handling, so neither focus nor a visible
    // window is needed, and the event may live on the stack. Escape logs "cancel" without a
    // "keyPress" beside it.
    QApplication::sendEvent(&bar, &escape);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    QApplication::sendEvent(&bar, &other);
    EXPECT_EQ(log.names, (std::vector<std::string>{"cancel", "keyPress"}));
}

TEST(EditToolbarTest, ButtonsHaveTheirPlacesAndNames)
{
    EditToolbar bar(nullptr);
    // Each rectangle is x, y, width, height within the bar. Undo covers x 10 to 26 and redo starts
    // at 29 in the same row.
    const std::pair<const char*, QRect> places[] = {
        {"button_add_arrow", QRect(14, 10, 25, 25)},
        {"button_add_text", QRect(14, 39, 23, 31)},
        {"button_add_frame", QRect(14, 75, 23, 24)},
        {"button_add_highlight", QRect(12, 104, 23, 19)},
        {"button_add_blur", QRect(14, 130, 23, 20)},
        {"button_color_dialog", QRect(14, 160, 25, 25)},
        {"button_undo", QRect(10, 190, 17, 11)},
        {"button_redo", QRect(29, 190, 17, 11)},
    };
    for (const auto& [name, rect] : places) {
        // Looked up by object name, which is also what the style sheet selector
        // #button_color_dialog matches, so renaming a button affects more than this test.
        auto* button = bar.findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->geometry(), rect) << name;
        EXPECT_TRUE(button->isCheckable()) << name;
        EXPECT_TRUE(button->isFlat()) << name;
    }
    EXPECT_EQ(bar.size(), QSize(51, 218));
    EXPECT_EQ(bar.objectName(), QStringLiteral("editToolbar"));
}

}  // namespace
