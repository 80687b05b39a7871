/*
 * Lays out a fixed-size column of checkable buttons and turns their use into signals for the
 * editing window. The five drawing tools form a group in which at most one stays checked: their
 * toggled signals lead to slots that settle the group silently and then emit once. Colour, undo
 * and redo listen to clicked instead, so setting their checked state from code triggers no action.
 * Undo and redo uncheck the tools with signals enabled, which deliberately sends an active tool
 * through its own slot first.
 */
#include "screenshot/widgets/toolbars/EditToolbar.h"

#include "screenshot/widgets/StyleSheets.h"
#include "screenshot/widgets/toolbars/ToolbarLook.h"

#include <QDebug>
#include <QKeyEvent>
#include <QPushButton>

#include <initializer_list>

namespace {

const Qt::WindowFlags kBarFlags = Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                                  Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint;

// Each rectangle is x, y, width, height in the bar's coordinates. No layout places the buttons, so
// a change must respect the neighbours by hand: the arrow ends at 10 + 25 = 35 and the text button
// starts at 39.
const QRect kArrowRect(14, 10, 25, 25);
const QRect kTextRect(14, 39, 23, 31);
const QRect kFrameRect(14, 75, 23, 24);
const QRect kHighlightRect(12, 104, 23, 19);
const QRect kBlurRect(14, 130, 23, 20);
const QPoint kColorPos(14, 160);
constexpr int kColorSize = 25;
const QRect kUndoRect(10, 190, 17, 11);
// Redo sits right of undo with this gap.
constexpr int kRedoGap = 2;

// The light grey of the colour button's border: a fill of that grey gets a red border.
const QString kBorderGrey = QStringLiteral("209,209,209");

// Signals stay enabled: a button that was checked emits toggled, one that was already unchecked
// emits nothing.
void uncheck(std::initializer_list<QPushButton*> buttons)
{
    for (QPushButton* button : buttons)
        button->setChecked(false);
}

}  // namespace

EditToolbar::EditToolbar(QWidget* parent) : ChildWidget(parent)
{
    m_styleSheet = StyleSheets::get(QStringLiteral("screenshot_popup"));
    setObjectName(QStringLiteral("editToolbar"));
    setWindowFlags(kBarFlags);
    setFixedSize(kWidth, kHeight);

    m_arrowButton = makeButton("button_add_arrow", kArrowRect, tr("Add arrow"));
    // The tools use toggled, so a change made by code, as in setBlurToolChecked, takes the same
    // path as a click.
    connect(m_arrowButton, &QPushButton::toggled, this, &EditToolbar::addArrowClicked);
    m_textButton = makeButton("button_add_text", kTextRect, tr("Add text"));
    connect(m_textButton, &QPushButton::toggled, this, &EditToolbar::addTextClicked);
    m_frameButton = makeButton("button_add_frame", kFrameRect, tr("Add frame"));
    connect(m_frameButton, &QPushButton::toggled, this, &EditToolbar::addFrameClicked);
    m_highlightButton = makeButton("button_add_highlight", kHighlightRect, tr("Add highlight"));
    connect(m_highlightButton, &QPushButton::toggled, this, &EditToolbar::addHighlightClicked);
    m_blurButton = makeButton("button_add_blur", kBlurRect, tr("Add Blur"));
    connect(m_blurButton, &QPushButton::toggled, this, &EditToolbar::addBlurToolClicked);

    m_colorButton = makeButton("button_color_dialog",
                               QRect(kColorPos, QSize(kColorSize, kColorSize)), tr("Change Color"));
    m_colorButton->setFixedSize(kColorSize, kColorSize);
    m_colorButton->setStyleSheet(QStringLiteral("QToolTip  { font-size: 12px; }"));
    connect(m_colorButton, &QPushButton::clicked, this, &EditToolbar::addColorDialogClicked);
    m_colorButton->adjustSize();

    // Undo and redo answer clicks, not changes of their checked state: each slot unchecks
    // the other button, and a change reported through toggled would run the other
    // button's action as well, so that one click undid and redid.
    m_undoButton = makeButton("button_undo", kUndoRect, tr("Undo"));
    connect(m_undoButton, &QPushButton::clicked, this, &EditToolbar::undoButtonClicked);
    // Same row and size as undo, at x = 10 + 17 + 2 = 29.
    m_redoButton = makeButton("button_redo",
                              QRect(kUndoRect.x() + kUndoRect.width() + kRedoGap, kUndoRect.y(),
                                    kUndoRect.width(), kUndoRect.height()),
                              tr("Redo"));
    connect(m_redoButton, &QPushButton::clicked, this, &EditToolbar::redoButtonClicked);

    setCursor(Qt::ArrowCursor);
    setStyleSheet(m_styleSheet);
    adjustSize();

    ToolbarLook::setMaskedBackground(this, "tool_background.png", "tool_background_masked.png",
                                     QSize(kWidth, kHeight));
}

// Connects nothing, because the caller has to choose between toggled and clicked.
QPushButton* EditToolbar::makeButton(const char* objectName, const QRect& rect,
                                     const QString& toolTip)
{
    auto* button = new QPushButton(this);
    button->setObjectName(QLatin1String(objectName));
    button->setFlat(true);
    // Without this the button would never emit toggled, and isChecked, on which the slots base
    // their decisions, would stay false.
    button->setCheckable(true);
    button->setGeometry(rect);
    button->setToolTip(toolTip);
    return button;
}

// The members of the exclusive group. A tool added here must also go into the lists spelled out in
// the undo and redo slots.
std::array<QPushButton*, 5> EditToolbar::toolButtons() const
{
    return {m_arrowButton, m_highlightButton, m_frameButton, m_textButton, m_blurButton};
}

void EditToolbar::blockToolSignals(bool on)
{
    for (QPushButton* button : toolButtons())
        button->blockSignals(on);
}

// Makes the tools behave like radio buttons that can all be off. With the arrow checked, a click
// on text leaves text alone checked; a second click on text leaves none checked.
void EditToolbar::settleTools(QPushButton* own)
{
    // Without the block, unchecking the arrow in favour of text would run addArrowClicked, whose
    // own settleTools finds the arrow off and would clear text too, besides emitting a second
    // signal.
    blockToolSignals(true);
    const bool keep = own->isChecked();
    for (QPushButton* button : toolButtons()) {
        // When the calling button was switched off, the whole group is cleared.
        if (!keep || button != own)
            button->setChecked(false);
    }
    blockToolSignals(false);
}

// Runs after the checked state has changed, for switching on and off alike. The signal carries no
// state, and by the time it is emitted the group is settled. The other four tool slots follow the
// same pattern.
void EditToolbar::addArrowClicked()
{
    qDebug() << "EditToolbar::addArrowClicked()";
    settleTools(m_arrowButton);
    Q_EMIT addArrowToggle();
}

void EditToolbar::addTextClicked()
{
    qDebug() << "EditToolbar::addTextClicked()";
    settleTools(m_textButton);
    Q_EMIT addTextToggle();
}

void EditToolbar::addFrameClicked()
{
    qDebug() << "EditToolbar::addFrameClicked()";
    settleTools(m_frameButton);
    Q_EMIT addFrameToggle();
}

void EditToolbar::addHighlightClicked()
{
    qDebug() << "EditToolbar::addHighlightClicked()";
    settleTools(m_highlightButton);
    Q_EMIT addHighlightToggle();
}

void EditToolbar::addBlurToolClicked()
{
    qDebug() << "EditToolbar::addBlurToolClicked()";
    settleTools(m_blurButton);
    Q_EMIT addBlurToolToggle();
}

// Leaves the tools alone, so a checked tool stays active while a colour is chosen.
void EditToolbar::addColorDialogClicked()
{
    qDebug() << "EditToolbar::addColorDialogClicked()";
    Q_EMIT addColorDialogToggle();
}

void EditToolbar::undoButtonClicked()
{
    // A tool that gets unchecked here reports it through its own slot, so that the
    // editing window leaves that tool's mode as well.
    if (m_undoButton->isChecked()) {
        // At most one tool reports: the slot of the first checked one clears the rest with signals
        // blocked. Its signal goes out before undoButtonToggle.
        uncheck({m_arrowButton, m_highlightButton, m_frameButton, m_textButton, m_blurButton});
        m_undoButton->setChecked(true);
    } else {
        uncheck({m_blurButton, m_arrowButton, m_frameButton, m_textButton, m_highlightButton,
                 m_undoButton});
    }
    // Emitted in both branches, so every click counts as one undo whatever the checked state.
    Q_EMIT undoButtonToggle();
}

void EditToolbar::redoButtonClicked()
{
    if (m_redoButton->isChecked()) {
        // Unchecking undo here does not trigger an undo, as that button is connected through
        // clicked.
        uncheck({m_arrowButton, m_highlightButton, m_frameButton, m_textButton, m_blurButton,
                 m_undoButton});
        m_redoButton->setChecked(true);
    } else {
        uncheck({m_blurButton, m_arrowButton, m_frameButton, m_textButton, m_highlightButton,
                 m_undoButton, m_redoButton});
    }
    Q_EMIT redoButtonToggle();
}

void EditToolbar::handleSetUndoOverlayButtonChecked() {}

// A real change runs addBlurToolClicked, which settles the other tools and emits
// addBlurToolToggle. Passing the state the button already has does nothing.
void EditToolbar::setBlurToolChecked(bool on)
{
    m_blurButton->setChecked(on);
}

// Expects the bare components, such as "0,128,255", which become "background-color:
// rgb(0,128,255);". The text is inserted without a check. An empty string selects the default red
// fill.
void EditToolbar::setColorDialogButtonCSS(const QString& rgb)
{
    QString css = QStringLiteral(".QPushButton#button_color_dialog { background-color: rgb(");
    if (rgb.isEmpty()) {
        css += QStringLiteral("255,11,55);");
        css += QStringLiteral(
            " border-color: rgb(209, 209, 209); border-radius: 5px; border-width: 3px; "
            "min-height: 17px; min-width: 10px; border-style: solid; ");
    } else if (rgb.contains(kBorderGrey, Qt::CaseInsensitive)) {
        // A grey border would vanish against this grey fill, so it turns red. The match is on
        // text, so the components must be written without blanks after the commas.
        css += rgb + QStringLiteral(");");
        css += QStringLiteral(
            " border-color: rgb(255, 11, 55); border-radius: 5px; border-width: 3px; "
            "min-height: 17px; min-width: 10px; border-style: solid; ");
    } else {
        css += rgb + QStringLiteral(");");
        css += QStringLiteral(
            " border-color: rgb(209,209,209); border-radius: 5px; border-width: 3px; "
            "min-height: 17px; min-width: 10px; border-style: solid; ");
    }
    css += QStringLiteral("}");
    // Replaces the button's earlier sheet as a whole rather than adding to it.
    m_colorButton->setStyleSheet(css);
}

// Escape is reported as a cancel and goes no further; other keys are left to ChildWidget, which
// ActionToolbarSelection bypasses.
void EditToolbar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT cancelScreen();
        event->accept();
        return;
    }
    ChildWidget::keyPressEvent(event);
}
