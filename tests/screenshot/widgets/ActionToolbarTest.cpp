// The action toolbar: the file-name box's rules as the user types (with the order in
// which Qt 6 reports an edit: textEdited, then textChanged), the suggested and typed
// names, the buttons' signals and hover looks, Escape and the slide-in.

#include "QtPrinters.h"
#include "screenshot/widgets/ButtonStyleText.h"

#include "screenshot/widgets/WidgetResources.h"
#include "screenshot/widgets/toolbars/ActionToolbar.h"
#include "screenshot/widgets/toolbars/FileNameRules.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Holds one blank, which the box strips. Tests pass this text in and read kShownPlaceholder back.
// Cursor positions in the cases count in the stripped text: 3 is after "[Ch" and 7 is after
// "[Choose".
const QString kPlaceholder = QStringLiteral("[Choose filename...]");
// The box's rules apply to every text it shows, the suggestion's too.
const QString kShownPlaceholder = QStringLiteral("[Choosefilename...]");

// One step of the user on the box.
struct Step {
    // The kind decides which of the other members counts: text for Type and Paste, position for
    // CursorTo, neither for Backspace and SelectAll.
    enum Kind { Type, Paste, Backspace, CursorTo, SelectAll } kind;
    QString text;
    int position = 0;
};

// Typing goes in key by key, so a text of six letters makes six edits. That matters because the
// first edit alone decides the fallback name.
Step type(const char* text)
{
    return {Step::Type, QString::fromUtf8(text)};
}
// The whole text arrives as a single edit, so a paste into a pristine box can make the complete
// name the fallback, where typing gives just its first letter.
Step paste(const char* text)
{
    return {Step::Paste, QString::fromUtf8(text)};
}
Step backspace()
{
    return {Step::Backspace, QString()};
}
// The position counts characters of the text the box shows at that moment, after its rules have
// removed blanks and other refused characters.
Step cursorTo(int position)
{
    return {Step::CursorTo, QString(), position};
}
Step selectAll()
{
    return {Step::SelectAll, QString()};
}

// One row of the file-name table: what the toolbar is given, what the user does, and the four
// results read back. The order of the members matters, since the rows are filled in by position.
struct NameCase {
    // Printed through SCOPED_TRACE when a check fails, as the rows share one test and the line
    // number alone would not tell them apart.
    const char* name;
    QString boxText;  // setFileName's text
    QString defaultName;  // setFileName's default name
    std::vector<Step> steps;
    QString expectedBox;
    // An int because it is compared with fileNameState(); the rows fill it with
    // ActionToolbar::Pristine or ActionToolbar::Dirty.
    int expectedState;
    // The fallback name after the steps, without extension. It is the suggestion until the first
    // edit leaves some text in the box, and that text from then on.
    QString expectedDefault;
    // The name the screenshot would get: the box's text if the box is dirty and not empty,
    // otherwise the fallback, with ".png" added unless it already ends that way.
    QString expectedFileName;
};

// Performs one step through the line edit itself, so that its own signals drive the toolbar's
// rules. Steps build on each other: cursor and selection left by one step decide where the next
// one edits.
void apply(QLineEdit* box, const Step& step)
{
    switch (step.kind) {
    // keyClicks sends a press and release for each character, so the toolbar has cleaned the text
    // after one letter before the next arrives.
    case Step::Type: QTest::keyClicks(box, step.text); break;
    case Step::Paste:
        // What a paste does: one edit of the whole text, reported like a keystroke.
        box->insert(step.text);
        break;
    // Deletes the character before the cursor, or the selection if there is one.
    case Step::Backspace: QTest::keyClick(box, Qt::Key_Backspace); break;
    case Step::CursorTo: box->setCursorPosition(step.position); break;
    case Step::SelectAll: box->selectAll(); break;
    }
}

// GoogleTest builds a new fixture for each test, so file name, state and selection history do not
// carry over from one test to the next.
class ActionToolbarTest : public ::testing::Test {
protected:
    // Has no parent, so it is a window of its own. The tests of show() and of the window mask
    // depend on that.
    ActionToolbar bar{nullptr};
};

// Runs each row on its own toolbar and compares text, state, fallback and final name. The rule
// behind the fallback: the first edit sets it if any text survives the cleaning, and later edits
// leave it alone. Typing ".hidden" shows both halves: the dot is refused, so "scrn-1" stays the
// fallback, and the "h" that follows no longer replaces it.
TEST_F(ActionToolbarTest, FileNameBoxFollowsItsRulesForTypedInput)
{
    // Three characters: a, one backslash, b. The box lets the backslash through, although
    // FileNameRules::isSyncable refuses such a name.
    const QString backslashName = QStringLiteral("a\\b");
    // An example traced through one row: typing "a" makes the box dirty and turns the fallback
    // from "scrn-1" into "a". Backspace then empties the box but leaves state and fallback as they
    // are, so the file name is "a.png" and not "scrn-1.png".
    const std::vector<NameCase> cases = {
        {"suggestion shown, default used while pristine",
         QStringLiteral("shot"),
         QStringLiteral("scrn-5a1b2c3d"),
         {},
         QStringLiteral("shot"),
         ActionToolbar::Pristine,
         QStringLiteral("scrn-5a1b2c3d"),
         QStringLiteral("scrn-5a1b2c3d.png")},
        {"first letter into an empty pristine box",
         QString(),
         QStringLiteral("scrn-1"),
         {type("a")},
         QStringLiteral("a"),
         ActionToolbar::Dirty,
         QStringLiteral("a"),
         QStringLiteral("a.png")},
        {"deleting the typed name falls back to its first letter",
         QString(),
         QStringLiteral("scrn-1"),
         {type("a"), backspace()},
         QString(),
         ActionToolbar::Dirty,
         QStringLiteral("a"),
         QStringLiteral("a.png")},
        // Qt 6 reports the edit before the change: the change that follows still names
        // the placeholder with the letter, which must not come back.
        {"typing over the placeholder keeps only the letter",
         kPlaceholder,
         QStringLiteral("scrn-1"),
         {type("x")},
         QStringLiteral("x"),
         ActionToolbar::Dirty,
         QStringLiteral("x"),
         QStringLiteral("x.png")},
        {"typing into the middle of the placeholder keeps only the letter",
         kPlaceholder,
         QStringLiteral("scrn-1"),
         {cursorTo(3), type("q")},
         QStringLiteral("q"),
         ActionToolbar::Dirty,
         QStringLiteral("q"),
         QStringLiteral("q.png")},
        {"a name typed after the first letter",
         kPlaceholder,
         QStringLiteral("scrn-1"),
         {type("report")},
         QStringLiteral("report"),
         ActionToolbar::Dirty,
         QStringLiteral("r"),
         QStringLiteral("report.png")},
        {"a colon typed at the end goes",
         QString(),
         QStringLiteral("scrn-1"),
         {type("report:")},
         QStringLiteral("report"),
         ActionToolbar::Dirty,
         QStringLiteral("r"),
         QStringLiteral("report.png")},
        {"a pasted name loses its blank",
         QString(),
         QStringLiteral("scrn-1"),
         {type("m"), paste("y report.png")},
         QStringLiteral("myreport.png"),
         ActionToolbar::Dirty,
         QStringLiteral("m"),
         QStringLiteral("myreport.png")},
        // A paste into the suggestion keeps the whole pasted name, under the box's rules.
        {"a name pasted over the placeholder is kept whole",
         kPlaceholder,
         QStringLiteral("scrn-1"),
         {paste("myreport")},
         QStringLiteral("myreport"),
         ActionToolbar::Dirty,
         QStringLiteral("myreport"),
         QStringLiteral("myreport.png")},
        {"a name pasted into the middle of the placeholder",
         kPlaceholder,
         QStringLiteral("scrn-1"),
         {cursorTo(3), paste("my report")},
         QStringLiteral("myreport"),
         ActionToolbar::Dirty,
         QStringLiteral("myreport"),
         QStringLiteral("myreport.png")},
        {"a pasted name of forbidden characters keeps the suggestion",
         kPlaceholder,
         QStringLiteral("scrn-1"),
         {paste("::")},
         QString(),
         ActionToolbar::Dirty,
         QStringLiteral("scrn-1"),
         QStringLiteral("scrn-1.png")},
        {"a forbidden character typed in the middle goes alone",
         QString(),
         QStringLiteral("scrn-1"),
         {type("ab"), cursorTo(1), type("*")},
         QStringLiteral("ab"),
         ActionToolbar::Dirty,
         QStringLiteral("a"),
         QStringLiteral("ab.png")},
        {"a pasted run of forbidden characters and blanks",
         QString(),
         QStringLiteral("scrn-1"),
         {type("s"), paste("?<>\"/:*| x y")},
         QStringLiteral("sxy"),
         ActionToolbar::Dirty,
         QStringLiteral("s"),
         QStringLiteral("sxy.png")},
        // What was pasted is known from where the edit began, not guessed from the texts
        // before and after: the suggestion's "[" and the "f" of "filename" are not taken
        // for part of the pasted name, nor its own end for the suggestion's.
        {"a name pasted over the whole selected placeholder",
         kPlaceholder,
         QStringLiteral("scrn-1"),
         {selectAll(), paste("[draft] notes")},
         QStringLiteral("[draft]notes"),
         ActionToolbar::Dirty,
         QStringLiteral("[draft]notes"),
         QStringLiteral("[draft]notes.png")},
        {"a name pasted before the placeholder's own letters",
         kPlaceholder,
         QStringLiteral("scrn-1"),
         {cursorTo(7), paste("final-report")},
         QStringLiteral("final-report"),
         ActionToolbar::Dirty,
         QStringLiteral("final-report"),
         QStringLiteral("final-report.png")},
        {"a pasted name loses its leading dots",
         kPlaceholder,
         QStringLiteral("scrn-1"),
         {paste("..hidden")},
         QStringLiteral("hidden"),
         ActionToolbar::Dirty,
         QStringLiteral("hidden"),
         QStringLiteral("hidden.png")},
        // A name starting with a dot would be a hidden file.
        {"a leading dot typed first goes and keeps the suggestion",
         kPlaceholder,
         QStringLiteral("scrn-1"),
         {type(".hidden")},
         QStringLiteral("hidden"),
         ActionToolbar::Dirty,
         QStringLiteral("scrn-1"),
         QStringLiteral("hidden.png")},
        {"a way up typed loses its dots and slash",
         kPlaceholder,
         QStringLiteral("scrn-1"),
         {type("../escape")},
         QStringLiteral("escape"),
         ActionToolbar::Dirty,
         QStringLiteral("scrn-1"),
         QStringLiteral("escape.png")},
        {"a dot inside the name stays",
         QString(),
         QStringLiteral("scrn-1"),
         {type("v1.2")},
         QStringLiteral("v1.2"),
         ActionToolbar::Dirty,
         QStringLiteral("v"),
         QStringLiteral("v1.2.png")},
        {"a backslash stays",
         QString(),
         QStringLiteral("scrn-1"),
         {type("a\\b")},
         backslashName,
         ActionToolbar::Dirty,
         QStringLiteral("a"),
         backslashName + QStringLiteral(".png")},
        {"no second extension",
         QString(),
         QStringLiteral("scrn-1"),
         {type("x.png")},
         QStringLiteral("x.png"),
         ActionToolbar::Dirty,
         QStringLiteral("x"),
         QStringLiteral("x.png")},
        {"the extension is compared with case",
         QString(),
         QStringLiteral("scrn-1"),
         {type("x.PNG")},
         QStringLiteral("x.PNG"),
         ActionToolbar::Dirty,
         QStringLiteral("x"),
         QStringLiteral("x.PNG.png")},
        // A refused first character leaves the box empty; the suggestion stays the
        // fallback instead of an empty name (".png").
        {"a refused first character keeps the suggestion",
         kPlaceholder,
         QStringLiteral("scrn-1"),
         {type(":")},
         QString(),
         ActionToolbar::Dirty,
         QStringLiteral("scrn-1"),
         QStringLiteral("scrn-1.png")},
        {"a blank as first character keeps the suggestion",
         QString(),
         QStringLiteral("scrn-2"),
         {type(" ")},
         QString(),
         ActionToolbar::Dirty,
         QStringLiteral("scrn-2"),
         QStringLiteral("scrn-2.png")},
    };
    // Taken by reference, since a row holds several strings and a vector of steps.
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's bar would not do here: once a box is dirty, the next row would no longer
        // start from a pristine one.
        ActionToolbar fresh(nullptr);
        // Sets the shown text and the fallback separately. They may differ, as in the first row,
        // where the box shows "shot" but the file is named after "scrn-5a1b2c3d".
        fresh.setFileName(c.boxText, c.defaultName);
        QLineEdit* box = fresh.fileNameBox();
        // Gives every row the same start, at the end of the text. The length is read from the box
        // and not from boxText, because cleaning may have shortened it.
        box->setCursorPosition(box->text().size());
        for (const Step& step : c.steps)
            apply(box, step);
        // Checked after the last step only; the states in between show up through the fallback,
        // which keeps the result of the first edit.
        EXPECT_EQ(box->text(), c.expectedBox);
        EXPECT_EQ(fresh.fileNameState(), c.expectedState);
        EXPECT_EQ(fresh.defaultName(), c.expectedDefault);
        EXPECT_EQ(fresh.fileName(), c.expectedFileName);
        // The object name has to change together with the state, so it is derived here from the
        // expected state and not listed in the rows.
        EXPECT_EQ(box->objectName(), c.expectedState == ActionToolbar::Dirty
                                         ? QStringLiteral("fileNameBox")
                                         : QStringLiteral("fileNameBoxPristine"));
    }
}

// Text set by the program goes through the same cleaning as typed text, "a b:c" becoming "abc",
// but does not count as the user's choice. The box stays pristine, so the file name still comes
// from the fallback "scrn-9" and not from the "abc" on show.
TEST_F(ActionToolbarTest, SetTextNeverMakesTheBoxDirtyButIsCleanedToo)
{
    bar.setFileName(kPlaceholder, QStringLiteral("scrn-9"));
    bar.setFileNameText(QStringLiteral("a b:c"));
    EXPECT_EQ(bar.fileNameBox()->text(), QStringLiteral("abc"));
    EXPECT_EQ(bar.fileNameState(), ActionToolbar::Pristine);
    EXPECT_EQ(bar.fileName(), QStringLiteral("scrn-9.png"));
}

// The refused character is put behind an "a", so the test has to look through the whole string and
// not just at its start. A blank is in neither list: the box drops blanks as well, but this test
// makes no statement about them.
TEST_F(ActionToolbarTest, IllegalCharacterTestCoversExactlyTheRefusedCharacters)
{
    for (const char* refused : {"?", "<", ">", "\"", "/", ":", "*", "|"})
        EXPECT_TRUE(
            ActionToolbar::containsIllegalCharacters(QStringLiteral("a") + QLatin1String(refused)))
            << refused;
    // The accented letter needs fromUtf8: read as Latin-1 its bytes would become two other
    // characters. The refused ones are plain ASCII, where both readings agree.
    for (const char* allowed : {"\\", ".", "-", "_", "[", "]", "(", "é"})
        EXPECT_FALSE(ActionToolbar::containsIllegalCharacters(QStringLiteral("a") +
                                                              QString::fromUtf8(allowed)))
            << allowed;
}

// isSyncable is a different rule from the box's cleaning. It accepts "a b.png" although the box
// drops blanks, and refuses a backslash although the box keeps it. A cleaned name can thus still
// fail: cleaned() leaves "abc." with its final dot, an ending that isSyncable refuses.
TEST_F(ActionToolbarTest, OnlyNamesEverySynchronisedSystemCanCarryAreUploadable)
{
    for (const char* good : {"a.png", "scrn-5a1b2c3d.png", "[draft]notes.png", "v1.2.png",
                             "r\xc3\xa9sum\xc3\xa9.png", "a b.png"})
        EXPECT_TRUE(FileNameRules::isSyncable(QString::fromUtf8(good))) << good;
    // Grouped by reason: no name at all, a leading dot, one separator or reserved character each,
    // control characters including 0x7f, and a final dot or blank.
    const QString bad[] = {
        QString(),
        QStringLiteral(".png"),
        QStringLiteral(".hidden.png"),
        QStringLiteral("a\\b.png"),
        QStringLiteral("a/b.png"),
        QStringLiteral("a:b.png"),
        QStringLiteral("a*b.png"),
        QStringLiteral("a?b.png"),
        QStringLiteral("a\"b.png"),
        QStringLiteral("a<b.png"),
        QStringLiteral("a>b.png"),
        QStringLiteral("a|b.png"),
        QStringLiteral("a\tb.png"),
        QStringLiteral("a\nb.png"),
        QStringLiteral("a") + QChar(0x7f) + QStringLiteral(".png"),
        QStringLiteral("name."),
        QStringLiteral("name "),
    };
    for (const QString& name : bad)
        EXPECT_FALSE(FileNameRules::isSyncable(name)) << name.toStdString();
    // The box's rules at once, as a pasted name gets them.
    EXPECT_EQ(FileNameRules::cleaned(QStringLiteral(". ./a :b c*.")), QStringLiteral("abc."));
    // Nothing survives, and cleaned() returns the empty string without putting in a substitute.
    // Choosing a fallback name is left to the toolbar.
    EXPECT_EQ(FileNameRules::cleaned(QStringLiteral("::")), QString());
}

// The toolbar reacts to changes of the selection. The first one after show() leaves the suggestion
// in place, the second empties the box as long as it is pristine.
TEST_F(ActionToolbarTest, FirstSelectionAfterShowKeepsSuggestionThenNextEmptiesPristineBox)
{
    bar.setFileName(kPlaceholder, QStringLiteral("scrn-7"));
    bar.show();
    QLineEdit* box = bar.fileNameBox();
    // Counts as the first change of the selection, so the text must still be there afterwards.
    box->selectAll();
    EXPECT_EQ(box->text(), kShownPlaceholder);
    // Dropping the selection is a change too, and being the second one it empties the box.
    box->deselect();
    EXPECT_EQ(box->text(), QString());
    // Emptying the box this way is not an edit by the user. The state stays pristine and the file
    // name still comes from "scrn-7".
    EXPECT_EQ(bar.fileNameState(), ActionToolbar::Pristine);
    EXPECT_EQ(bar.fileName(), QStringLiteral("scrn-7.png"));

    // A dirty box keeps its text whatever is selected.
    QTest::keyClicks(box, "mine");
    // Selecting and deselecting makes two more changes of the selection, which would empty the box
    // if the dirty state did not protect it.
    box->selectAll();
    box->deselect();
    EXPECT_EQ(box->text(), QStringLiteral("mine"));
}

// Clicks each button with a fresh spy, then sends Escape to a toolbar inside a parent to see where
// key events end up.
TEST_F(ActionToolbarTest, ButtonsEmitTheirSignalsAndEscapeCancelsOnce)
{
    struct ButtonCase {
        const char* objectName;
        // Written with SIGNAL() so that signals can stand in a table as plain strings, which
        // QSignalSpy accepts.
        const char* signal;
    };
    const ButtonCase cases[] = {
        {"button_upload", SIGNAL(uploadScreen())},
        {"button_cpyToClipboard", SIGNAL(copyScreenToClipboard())},
        {"button_save", SIGNAL(saveScreen())},
        {"button_print", SIGNAL(printScreen())},
        {"button_close", SIGNAL(cancelScreen())},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.objectName);
        auto* button = bar.findChild<QPushButton*>(QLatin1String(c.objectName));
        // Ends the test at a wrong object name instead of clicking through a null pointer.
        ASSERT_NE(button, nullptr);
        QSignalSpy spy(&bar, c.signal);
        button->click();
        // Exactly one: a second connection of the same button would show up here as 2.
        EXPECT_EQ(spy.count(), 1);
    }

    // Declared before the child so that the child is destroyed first. The other way round the
    // parent would delete a child that lives on the stack.
    QWidget parent;
    ActionToolbar child(&parent);
    QSignalSpy cancel(&child, SIGNAL(cancelScreen()));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the widget, so neither a shown window nor the keyboard focus is needed.
    QApplication::sendEvent(&child, &escape);
    EXPECT_EQ(cancel.count(), 1);
    // An accepted key event stops here. An ignored one would be passed on by QApplication to the
    // parent widget.
    EXPECT_TRUE(escape.isAccepted());
    // Other keys go on to the parent (QWidget's handling ignores them).
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&child, &other);
    EXPECT_FALSE(other.isAccepted());
    // Still the one signal from Escape; the letter added none.
    EXPECT_EQ(cancel.count(), 1);
}

// Pins the layout in the bar's own coordinates. Each button is 32 wide and starts where the one
// before ends: 144, 176, 208, 240, 272. The y values differ from button to button and follow no
// step, so they have to be kept one by one.
TEST_F(ActionToolbarTest, ButtonsSitInARowRightOfTheBox)
{
    const std::pair<const char*, QRect> places[] = {
        {"button_upload", QRect(144, -1, 32, 26)}, {"button_cpyToClipboard", QRect(176, 3, 32, 26)},
        {"button_save", QRect(208, 2, 32, 26)},    {"button_print", QRect(240, 0, 32, 26)},
        {"button_close", QRect(272, -2, 32, 26)},
    };
    for (const auto& [name, rect] : places)
        EXPECT_EQ(bar.findChild<QPushButton*>(QLatin1String(name))->geometry(), rect) << name;
    // Ends at x 7 + 127 = 134, ten pixels before the first button.
    EXPECT_EQ(bar.fileNameBox()->geometry(), QRect(7, 5, 127, 28));
    // The size before show(). The slide-in later ends at a height of 41, not 43.
    EXPECT_EQ(bar.size(), QSize(306, 43));
    // Starts at the left edge of the first button, x 144.
    EXPECT_EQ(bar.hintLabel()->pos(), QPoint(144, 23));
    EXPECT_EQ(bar.objectName(), QStringLiteral("popupWidget"));
}

// Sends the enter and leave events by hand, so no real pointer is involved. The blanks in front of
// some hints belong to the text and are compared exactly.
TEST_F(ActionToolbarTest, HoverPutsHoverImageAndHintAndLeaveRestoresImageOnly)
{
    struct HoverCase {
        const char* objectName;
        const char* normal;
        const char* hover;
        QString hint;
    };
    const HoverCase cases[] = {
        {"button_upload", "upload_32x26.png", "uploadHover_32x26.png", QStringLiteral("Upload")},
        {"button_cpyToClipboard", "copy_23x20.png", "copyHover_23x20.png",
         QStringLiteral("Copy Screenshot to clipboard")},
        {"button_save", "save_32x26.png", "saveHover_32x26.png",
         QString(35, QLatin1Char(' ')) + "Save"},
        {"button_print", "print_32x26.png", "printHover_32x26.png",
         QString(52, QLatin1Char(' ')) + "Print"},
        {"button_close", "cancel_32x26.png", "cancelHover_32x26.png",
         QString(62, QLatin1Char(' ')) + "Cancel"},
    };
    // The colon without a slash after it is part of the expected style text, so a path that names
    // the same image in another spelling would fail the comparison.
    const QString folder = QStringLiteral(":images/Resources/");
    for (const HoverCase& c : cases) {
        SCOPED_TRACE(c.objectName);
        auto* button = bar.findChild<QPushButton*>(QLatin1String(c.objectName));
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(button, &enter);
        EXPECT_EQ(button->styleSheet(), expectedButtonStyle(folder + QLatin1String(c.hover)));
        EXPECT_EQ(bar.hintLabel()->text(), c.hint);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        EXPECT_EQ(button->styleSheet(), expectedButtonStyle(folder + QLatin1String(c.normal)));
        // The hint stays after the pointer has left; the next button entered replaces it.
        EXPECT_EQ(bar.hintLabel()->text(), c.hint);
    }
    // The style text depends on the image path alone, so any string can stand in for a path here.
    EXPECT_EQ(bar.buttonStyleSheet(QStringLiteral("P")), expectedButtonStyle(QStringLiteral("P")));
}

// QPixmap reports a missing image by being null and not by an error, so a misspelt name in a style
// sheet would otherwise just show a bare button.
TEST_F(ActionToolbarTest, EveryImageTheBarsNameIsInTheResourceBundle)
{
    // Has to come before the first image is loaded from the bundle.
    initWidgetResources();
    const char* names[] = {"upload_32x26.png",    "uploadHover_32x26.png",
                           "copy_23x20.png",      "copyHover_23x20.png",
                           "save_32x26.png",      "saveHover_32x26.png",
                           "print_32x26.png",     "printHover_32x26.png",
                           "cancel_32x26.png",    "cancelHover_32x26.png",
                           "background.png",      "background_masked.png",
                           "tool_background.png", "tool_background_masked.png",
                           "tq_flame_icon.png"};
    // The bars name them without the slash after the colon, as their style sheets do.
    for (const char* name : names)
        EXPECT_FALSE(QPixmap(QStringLiteral(":images/Resources/") + QLatin1String(name)).isNull())
            << name;
    // The window mask comes from the masked background: the bar is not a plain rectangle.
    ActionToolbar bar(nullptr);
    // An empty region would mean that no mask is set, and one equal to the rectangle would cut
    // nothing away. The bar checked here hides the fixture's and is built after
    // initWidgetResources().
    EXPECT_FALSE(bar.mask().isEmpty());
    EXPECT_NE(bar.mask(), QRegion(bar.rect()));
}

// Records the height of every resize.
class HeightRecorder : public QObject {
public:
    // In order of arrival, so the test can compare the whole course of the slide and not just its
    // end.
    std::vector<int> heights;

protected:
    // Returns false so that the widget still gets the event; the recorder only watches.
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The filter sees events of every type, and the cast below is valid for resize events
        // only.
        if (event->type() == QEvent::Resize)
            heights.push_back(static_cast<QResizeEvent*>(event)->size().height());
        return false;
    }
};

TEST_F(ActionToolbarTest, ShowSlidesInToFortyOnePixels)
{
    // The heights worked out by hand from h(n+1) = h(n) + (41 - h(n)) / 10, h(0) = 0.1,
    // each shown as its integer part, until 40 is reached.
    const std::vector<int> expected = {2,  4,  7,  11, 14, 16, 19, 21, 23, 25, 26, 28, 29,
                                       30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41};
    HeightRecorder recorder;
    // Installed before show(), or the first heights of the slide would be missing from the record.
    bar.installEventFilter(&recorder);
    bar.show();
    // Runs the event loop while waiting, without which the slide could not advance. A timeout ends
    // the test, as an unfinished list is not worth comparing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.height() == 41; }, 5000));
    // A step after the last one would be a further resize: a short look for one that
    // must not come, since nothing marks the end of the slide from outside.
    QTest::qWait(50);
    // Resizes to the same height report nothing, so each height is seen once.
    EXPECT_EQ(recorder.heights, expected);
    // The slide changes the height alone; the width is the one from before show().
    EXPECT_EQ(bar.width(), 306);
}

}  // namespace
