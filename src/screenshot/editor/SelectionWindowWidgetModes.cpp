// The editing window's tools: the edit modes and their cursors, the colour dialog, and the
// annotation controls (delete, font, undo, redo).
#include "screenshot/editor/SelectionWindowWidget.h"

#include "common/settings/Settings.h"
#include "screenshot/editor/EditingWindowMessage.h"
#include "screenshot/widgets/CColorDialog.h"
#include "screenshot/widgets/annotations/AnnotationColor.h"
#include "screenshot/widgets/annotations/AnnotationInterface.h"
#include "screenshot/widgets/toolbars/ActionToolbar.h"
#include "screenshot/widgets/toolbars/EditToolbar.h"

#include <QGraphicsItem>

#include <array>

void SelectionWindowWidget::setEditMode(int mode)
{
    qDebug() << "SelectionWidget::setEditMode() called";
    loadSelectedColor();
    m_editMode = mode;

    struct ModeLook {
        const char* name;
        AnnotationInterface::Mode tool;
        Qt::CursorShape cursor;
    };
    static constexpr std::array<ModeLook, 6> kModes = {{
        {"EDIT_MODE_NORMAL", AnnotationInterface::MODE_NONE, Qt::OpenHandCursor},
        {"EDIT_MODE_TEXT_ADD", AnnotationInterface::MODE_TEXT, Qt::CrossCursor},
        {"EDIT_MODE_ARROW_ADD", AnnotationInterface::MODE_ARROW, Qt::CrossCursor},
        {"EDIT_MODE_FRAME_ADD", AnnotationInterface::MODE_FRAME, Qt::CrossCursor},
        {"EDIT_MODE_HIGHLIGHT_ADD", AnnotationInterface::MODE_HIGHLIGHT, Qt::CrossCursor},
        {"EDIT_MODE_BLURTOOL_ADD", AnnotationInterface::MODE_BLUR, Qt::CrossCursor},
    }};
    if (mode < 0 || mode >= static_cast<int>(kModes.size()))
        return;
    const ModeLook& look = kModes[static_cast<std::size_t>(mode)];
    qDebug() << (QStringLiteral("\tsetEditMode() changed edit mode to ") +
                 QLatin1String(look.name));
    setCursor(look.cursor);
    m_scene->setMode(look.tool);
}

void SelectionWindowWidget::toggleMode(int mode)
{
    setEditMode(m_editMode == mode ? EDIT_MODE_NORMAL : mode);
}

void SelectionWindowWidget::addTextToggle()
{
    qDebug() << "SelectionWidget::addTextToggle() called";
    qDebug() << "\taddTextToggle() current_edit_mode: " << m_editMode;
    toggleMode(EDIT_MODE_TEXT_ADD);
}

void SelectionWindowWidget::addArrowToggle()
{
    qDebug() << "SelectionWidget::addArrowToggle() called";
    qDebug() << "\taddArrowToggle() current_edit_mode: " << m_editMode;
    toggleMode(EDIT_MODE_ARROW_ADD);
}

void SelectionWindowWidget::addFrameToggle()
{
    qDebug() << "SelectionWidget::addFrameToggle() called";
    qDebug() << "\taddFrameToggle() current_edit_mode: " << m_editMode;
    toggleMode(EDIT_MODE_FRAME_ADD);
}

void SelectionWindowWidget::addHighlightToggle()
{
    qDebug() << "SelectionWidget::addHighlightToggle() called";
    qDebug() << "\taddHighlightToggle() current_edit_mode: " << m_editMode;
    toggleMode(EDIT_MODE_HIGHLIGHT_ADD);
}

void SelectionWindowWidget::addBlurToogle()
{
    qDebug() << "SelectionWidget::addBlurToogle() called";
    qDebug() << "\taddBlurToogle() changing edit mode to EDIT_MODE_NORMAL";
    if (m_blurWarningShown) {
        toggleMode(EDIT_MODE_BLURTOOL_ADD);
        return;
    }
    m_blurWarningShown = true;
    EditingWindowMessage::show(EditingWindowMessage::kTitle,
                               tr("Blur operation cannot be undone."));
    setEditMode(EDIT_MODE_BLURTOOL_ADD);
    m_editToolbar->setBlurToolChecked(true);
}

void SelectionWindowWidget::loadSelectedColor()
{
    const QString stored = QString::fromStdString(Settings().getScreenshotSelectedColor());
    // Read as the annotations read it: a hand-edited "300,0,0" is clamped, never an
    // invalid colour.
    if (!stored.isEmpty())
        m_scene->setColor(AnnotationColor::fromSettingText(stored));
    m_editToolbar->setColorDialogButtonCSS(stored);
}

void SelectionWindowWidget::showColorDialog()
{
    CColorDialog dialog(nullptr);
    dialog.raise();
    dialog.activateWindow();
    dialog.setFocus(Qt::PopupFocusReason);
    m_selectedItems = m_scene->selectedItems();
    if (dialog.exec() != QDialog::Accepted)
        return;

    m_actionToolbar->clearFocus();
    m_editToolbar->clearFocus();
    m_scene->setFrameStatusForSelectedItem(m_selectedItems, dialog.frameState());
    m_scene->setFillStatusForSelectedItem(m_selectedItems, dialog.fillState());

    const QColor colour = dialog.selectedColor();
    const QString text =
        QStringLiteral("%1,%2,%3").arg(colour.red()).arg(colour.green()).arg(colour.blue());
    m_editToolbar->setColorDialogButtonCSS(text);
    Settings().setScreenshotSelectedColor(text.toStdString());
    m_scene->setColorForSelectedItem(m_selectedItems, colour);
}

void SelectionWindowWidget::deleteAnnotation()
{
    // Top-level items only, gathered before any is destroyed: a child in the selection
    // goes with its parent.
    QList<QGraphicsItem*> doomed;
    for (QGraphicsItem* item : m_scene->selectedItems()) {
        if (!item->parentItem())
            doomed.append(item);
    }
    for (QGraphicsItem* item : doomed) {
        m_scene->removeDeletedAnnotionFromUndoRedoPool(item);
        m_scene->removeItem(item);
        // Out of the scene, the item is ours to destroy.
        std::unique_ptr<QGraphicsItem> owned(item);
    }
}

void SelectionWindowWidget::handleFontChange()
{
    QFont font;
    font.setPointSize(kFontPointSize);
    font.setWeight(m_boldAction->isChecked() ? QFont::Bold : QFont::Normal);
    font.setItalic(m_italicAction->isChecked());
    font.setUnderline(m_underlineAction->isChecked());
    m_scene->setFont(font);
}

void SelectionWindowWidget::textEditHasFocus(TextEditChild* textEdit)
{
    m_focusedTextEdit = textEdit;
}

void SelectionWindowWidget::handle_undoButtonToggle()
{
    m_scene->undoAction();
}

void SelectionWindowWidget::handle_redoButtonToggle()
{
    m_scene->redoAction();
}

// ---------------------------------------------------------------------------------------
// Blur
