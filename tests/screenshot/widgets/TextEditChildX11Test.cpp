// The movable text box and its bar, driven with the real pointer and keyboard (xdotool
// through a private X server) and checked on the screen with ImageMagick's import.
#include "screenshot/widgets/FocusAwareTextEdit.h"
#include "screenshot/widgets/QtPrinters.h"
#include "screenshot/widgets/SimpleBorder.h"
#include "screenshot/widgets/TextEditChild.h"
#include "screenshot/widgets/toolbars/TextEditToolbar.h"
#include "support/RgbImage.h"
#include "support/ServerSync.h"
#include "support/X11AppTest.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using tqtest::X11AppTest;

namespace {

const tqtest::Rgb kBorderColour{69, 213, 248};
constexpr int kParentWidth = 600;
constexpr int kParentHeight = 440;
const QRect kBoxPlace(200, 150, 200, 60);
constexpr int kRepaintTimeoutMs = 5000;
constexpr int kFocusTimeoutMs = 5000;

class TextEditChildX11 : public X11AppTest {
protected:
    void SetUp() override
    {
        startApplication("640x480x24");
        // No window manager: the window sits at (0, 0), so global and parent coordinates
        // agree.
        m_window = std::make_unique<QWidget>(
            nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        m_window->setGeometry(0, 0, kParentWidth, kParentHeight);
        QPalette palette = m_window->palette();
        // Plain black cannot be mistaken for the border's colour when the screen is searched for
        // it.
        palette.setColor(QPalette::Window, Qt::black);
        m_window->setPalette(palette);
        m_window->setAutoFillBackground(true);
        // A second widget that can take the keyboard focus away from the box; it lies well clear
        // of the box's place.
        m_other = new QLineEdit(m_window.get());
        m_other->setGeometry(10, 400, 100, 30);
        m_box = makeBox();
        m_window->show();
        // Pointer events and screen captures need the window to be on the screen first. A failed
        // assertion here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        ASSERT_EQ(m_window->mapToGlobal(QPoint(0, 0)), QPoint(0, 0));
    }

    void TearDown() override
    {
        // Widgets have to be destroyed while the QApplication still exists, so the window goes
        // before the base class tears down. It takes its children along, including the line edit
        // and the box if a test has not deleted it.
        m_window.reset();
        X11AppTest::TearDown();
    }

    TextEditChild* makeBox()
    {
        auto* box = new TextEditChild(m_window.get());  // owned by the window
        box->placeAt(kBoxPlace);
        box->show();
        return box;
    }

    void pointerTo(QPoint p)
    {
        xdotool({"mousemove", std::to_string(p.x()), std::to_string(p.y())});
    }
    void clickAt(QPoint p, int button)
    {
        pointerTo(p);
        xdotool({"click", std::to_string(button)});
    }
    void dragBy(QPoint from, QPoint delta)
    {
        pointerTo(from);
        xdotool({"mousedown", "1"});
        pointerTo(from + delta / 2);
        pointerTo(from + delta);
        xdotool({"mouseup", "1"});
    }
    // Right press in move mode opens edit mode; the editor's context menu that follows
    // is closed again. Returns once the keys typed next reach the editor.
    void enterEditModeByPointer()
    {
        clickAt(m_box->geometry().center(), 3);
        // The menu opened while the press was handled, and edit mode asked the server for
        // the keyboard; as for a user, its answers come back before the menu is closed.
        ASSERT_TRUE(tqtest::syncWithServer());
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        editorHasTheKeyboard();
    }
    // Edit mode asks the server for the keyboard; its answer (and the one to the menu's
    // grab and release) makes the window active and hands the focus to the editor.
    void editorHasTheKeyboard()
    {
        ASSERT_TRUE(tqtest::syncWithServer());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QApplication::focusWidget() == m_box->textEdit(); }, kFocusTimeoutMs));
    }

    // Captures the whole root window and stops at the first pixel of the border's colour. It sees
    // what was really painted, which isVisible() cannot tell.
    bool borderColourOnScreen()
    {
        const tqtest::RgbImage screen =
            tqtest::RgbImage::captureRoot(m_scratch.filePath("root.png").toStdString());
        // An empty capture would also give false and let a check for a vanished border pass, so it
        // is reported as a failure. ASSERT cannot be used in a function that returns a value.
        EXPECT_FALSE(screen.isEmpty());
        for (int y = 0; y < screen.height(); ++y) {
            for (int x = 0; x < screen.width(); ++x) {
                if (screen.at(x, y) == kBorderColour)
                    return true;
            }
        }
        return false;
    }

    // Holds the captured image, which each new capture overwrites; the directory is removed with
    // the fixture.
    QTemporaryDir m_scratch;
    std::unique_ptr<QWidget> m_window;
    // Both pointers refer to children of m_window and do not own them.
    QLineEdit* m_other = nullptr;
    TextEditChild* m_box = nullptr;
};

}  // namespace

TEST_F(TextEditChildX11, RightPressStartsEditModeWithTheIBeam)
{
    EXPECT_EQ(m_box->mode(), TextEditChild::MoveMode);
    EXPECT_EQ(m_box->textEdit()->textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(m_box->textEdit()->viewport()->cursor().shape(), Qt::OpenHandCursor);
    // Must exist before the right press, or it would miss the signal.
    QSignalSpy focus(m_box, &TextEditChild::textEditHasFocus);
    enterEditModeByPointer();
    EXPECT_EQ(m_box->mode(), TextEditChild::EditMode);
    // 19 is Qt::TextEditorInteraction: selectable by mouse (1) and by keyboard (2), and editable
    // (16).
    EXPECT_EQ(static_cast<int>(m_box->textEdit()->textInteractionFlags()), 19);
    EXPECT_EQ(m_box->textEdit()->viewport()->cursor().shape(), Qt::IBeamCursor);
    EXPECT_EQ(m_box->textEdit()->cursorWidth(), 1);
    // The focus may be reported more than once, so the test asks for at least one signal and looks
    // at the first.
    ASSERT_GE(focus.count(), 1);
    EXPECT_EQ(focus.first().first().value<TextEditChild*>(), m_box);
}

TEST_F(TextEditChildX11, ClickOfThreePixelsTypesAtTheClickedCharacterFourPixelsDrag)
{
    m_box->textEdit()->setPlainText(QStringLiteral("abcdefgh"));
    QTextCursor at(m_box->textEdit()->document());
    at.setPosition(4);
    const QRect rect = m_box->textEdit()->cursorRect(at);
    const QPoint press =
        m_box->textEdit()->viewport()->mapToGlobal(QPoint(rect.left() + 1, rect.center().y()));

    // Four pixels: a drag; the box follows the pointer and stays in move mode.
    const QPoint before = m_box->pos();
    dragBy(press, QPoint(3, 1));
    EXPECT_EQ(m_box->mode(), TextEditChild::MoveMode);
    EXPECT_EQ(m_box->pos(), before + QPoint(3, 1));

    // Three pixels: a click at the same character, which the box carried along; later
    // than a double click would be. The time between the presses is what is asked for
    // here (the server stamps each with its own clock), not time for the program to act.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    dragBy(press + QPoint(3, 1), QPoint(2, 1));
    ASSERT_EQ(m_box->mode(), TextEditChild::EditMode);
    editorHasTheKeyboard();
    xdotool({"type", "X"});
    EXPECT_EQ(m_box->textEdit()->toPlainText(), QStringLiteral("abcdXefgh"));
}

TEST_F(TextEditChildX11, EscapeHidesTheBoxAndItsBorder)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return borderColourOnScreen(); }, kRepaintTimeoutMs));
    enterEditModeByPointer();
    ASSERT_EQ(m_box->mode(), TextEditChild::EditMode);
    xdotool({"key", "Escape"});
    EXPECT_EQ(m_box->mode(), TextEditChild::MoveMode);
    EXPECT_FALSE(m_box->isVisible());
    EXPECT_FALSE(m_box->simpleBorder()->isVisible());
    // Gone from the screen once the window has repainted where it was.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !borderColourOnScreen(); }, kRepaintTimeoutMs));
}

namespace {

struct EdgeDrag {
    const char* name;
    QPoint delta;  // of the pointer, from the box's centre to the screen's edge
    QRect border;
};

void PrintTo(const EdgeDrag& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<EdgeDrag> edgeDrags()
{
    const int w = kBoxPlace.width();
    const int h = kBoxPlace.height();
    const int band = TextEditChild::kBorderWidth;
    const QPoint centre = kBoxPlace.center();
    return {
        {"left", QPoint(-centre.x(), 0), QRect(0, 140, w + 2 * band, h + 2 * band)},
        {"right", QPoint(639 - centre.x(), 0),
         QRect(kParentWidth - w - 2 * band, 140, w + 2 * band, h + 2 * band)},
        {"top", QPoint(0, -centre.y()), QRect(190, 0, w + 2 * band, h + 2 * band)},
        {"bottom", QPoint(0, 479 - centre.y()),
         QRect(190, kParentHeight - h - 2 * band, w + 2 * band, h + 2 * band)},
    };
}

}  // namespace

class TextEditChildEdgeX11 : public TextEditChildX11,
                             public ::testing::WithParamInterface<EdgeDrag> {};

TEST_P(TextEditChildEdgeX11, DragsPastEachEdgeStopWithTheBorderOnThatEdge)
{
    dragBy(kBoxPlace.center(), GetParam().delta);
    EXPECT_EQ(m_box->simpleBorder()->geometry(), GetParam().border);
    EXPECT_EQ(m_box->mode(), TextEditChild::MoveMode);
}

INSTANTIATE_TEST_SUITE_P(Edges, TextEditChildEdgeX11, ::testing::ValuesIn(edgeDrags()),
                         [](const ::testing::TestParamInfo<EdgeDrag>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(TextEditChildX11, NewLinesGrowTheBoxAndDeletingDoesNotShrinkIt)
{
    enterEditModeByPointer();
    ASSERT_EQ(m_box->mode(), TextEditChild::EditMode);
    const int start = m_box->height();
    QTextDocument* document = m_box->textEdit()->document();
    const int lines = document->blockCount();
    xdotool({"key", "Return", "Return", "Return", "Return", "Return"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->blockCount() == lines + 5; }));
    const int grown = m_box->height();
    EXPECT_GT(grown, start);
    EXPECT_GE(grown, qRound(document->size().height()));
    xdotool({"key", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace"});
    // Every line taken away again before the height is looked at.
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->blockCount() == lines; }));
    EXPECT_EQ(m_box->height(), grown);
}

TEST_F(TextEditChildX11, BorderDoubleClickFitsTheBoxToItsText)
{
    m_box->textEdit()->setPlainText(QStringLiteral("hello"));
    m_box->placeAt(QRect(100, 100, 400, 200));
    pointerTo(QPoint(95 + 200, 95 + 40));
    pointerTo(QPoint(95, 95 + 40));
    xdotool({"click", "--repeat", "2", "--delay", "40", "1"});
    // The box took the document's size; the document then lays itself out in the
    // editor's viewport, inside the editor's frame.
    const QSizeF document = m_box->textEdit()->document()->documentLayout()->documentSize();
    const int frame = 2 * m_box->textEdit()->frameWidth();
    EXPECT_LT(m_box->width(), 400);
    EXPECT_NEAR(m_box->width(), qRound(document.width()), frame);
    EXPECT_EQ(m_box->height(), qRound(document.height()));
    // Fitted to the word, not merely to the document of the 400-pixel box: as wide as the
    // text's advance and its margins.
    QTextDocument* text = m_box->textEdit()->document();
    const int advance =
        QFontMetrics(text->defaultFont()).horizontalAdvance(QStringLiteral("hello"));
    const int margins = 2 * qRound(text->documentMargin());
    EXPECT_GE(m_box->width(), advance);
    EXPECT_LE(m_box->width(), advance + margins + frame + 4);
}

TEST_F(TextEditChildX11, FocusOutReturnsToMoveMode)
{
    enterEditModeByPointer();
    ASSERT_EQ(m_box->mode(), TextEditChild::EditMode);
    clickAt(m_other->geometry().center(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_other->hasFocus(); }, kFocusTimeoutMs));
    EXPECT_EQ(m_box->mode(), TextEditChild::MoveMode);
    EXPECT_EQ(m_box->textEdit()->textInteractionFlags(), Qt::NoTextInteraction);
}

TEST_F(TextEditChildX11, ADeletedBoxLeavesNoBorder)
{
    const QPointer<SimpleBorder> border = m_box->simpleBorder();
    ASSERT_TRUE(border);
    EXPECT_EQ(border->parentWidget(), m_window.get());
    EXPECT_TRUE(borderColourOnScreen());
    delete m_box;
    m_box = nullptr;
    EXPECT_TRUE(border.isNull());
    // Gone from the screen once the window has repainted where it was.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !borderColourOnScreen(); }, kRepaintTimeoutMs));
}

namespace {

struct ParentChange {
    const char* name;
    const char* what;
    QRect parent;
    QPoint box;
};

void PrintTo(const ParentChange& c, std::ostream* os)
{
    *os << c.name << ": " << c.what;
}

const ParentChange kParentChanges[] = {
    {"moved", "the box goes with it", QRect(50, 40, kParentWidth, kParentHeight), QPoint(200, 150)},
    {"resized", "pulled in from the right and bottom", QRect(0, 0, 300, 200), QPoint(90, 130)},
    {"moved_and_resized", "keeps its place on the screen", QRect(50, 40, 700, 500),
     QPoint(150, 110)},
    {"shrunk_below_the_box", "at the border's width", QRect(0, 0, 100, 50), QPoint(10, 10)},
};

}  // namespace

class TextEditChildParentX11 : public TextEditChildX11,
                               public ::testing::WithParamInterface<ParentChange> {};

TEST_P(TextEditChildParentX11, ParentChangesKeepTheBoxInside)
{
    const ParentChange& c = GetParam();
    m_box->parentResizedHandler(c.parent);
    EXPECT_EQ(m_box->pos(), c.box) << c.what;
    EXPECT_EQ(m_box->knownParentRect(), c.parent) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Changes, TextEditChildParentX11, ::testing::ValuesIn(kParentChanges),
                         [](const ::testing::TestParamInfo<ParentChange>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(TextEditChildX11, NullParentIsRefused)
{
    EXPECT_THROW(TextEditChild(nullptr), std::invalid_argument);
}

TEST_F(TextEditChildX11, ToolbarButtonsAndEscape)
{
    auto* bar = new TextEditToolbar(m_window.get());  // owned by the window
    bar->move(450, 20);
    bar->show();
    const char* const names[] = {"button_set_font", "button_increase_font_size",
                                 "button_decrease_font_size", "button_change_background_color",
                                 "button_change_foreground_color"};
    const char* const tips[] = {"Change font", "Increase font size", "Decrease font size",
                                "Change background color", "Change foreground color"};
    const QList<QPushButton*> buttons = bar->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(buttons[i]->objectName(), QLatin1String(names[i]));
        EXPECT_EQ(buttons[i]->toolTip(), QLatin1String(tips[i]));
        EXPECT_TRUE(buttons[i]->isFlat());
    }
    QSignalSpy cancel(bar, &TextEditToolbar::cancelScreen);
    m_window->activateWindow();
    bar->setFocusPolicy(Qt::StrongFocus);
    bar->setFocus();
    // The server's answer to the activation hands the focus to the bar.
    ASSERT_TRUE(tqtest::syncWithServer());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QApplication::focusWidget() == bar; }, kFocusTimeoutMs));
    xdotool({"key", "Escape"});
    EXPECT_EQ(cancel.count(), 1);
}
