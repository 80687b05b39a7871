#pragma once

#include "screenshot/widgets/ChildWidget.h"

#include <QString>

#include <array>

class QKeyEvent;
class QPushButton;

// The narrow vertical bar beside the editing window: the annotation tools (arrow, text,
// frame, highlight, blur) as one exclusive group of checkable buttons, the colour button
// and undo and redo. It only reports clicks as signals; the editing window turns them
// into edit modes, opens the colour dialog and runs undo and redo.
class EditToolbar : public ChildWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 51;
    static constexpr int kHeight = 218;

    explicit EditToolbar(QWidget* parent);

    // Blocks or unblocks the signals of the five tool buttons.
    void blockToolSignals(bool on);

    QPushButton* arrowButton() const { return m_arrowButton; }
    QPushButton* textButton() const { return m_textButton; }
    QPushButton* frameButton() const { return m_frameButton; }
    QPushButton* highlightButton() const { return m_highlightButton; }
    QPushButton* blurButton() const { return m_blurButton; }
    QPushButton* colorButton() const { return m_colorButton; }
    QPushButton* undoButton() const { return m_undoButton; }
    QPushButton* redoButton() const { return m_redoButton; }

Q_SIGNALS:
    void addArrowToggle();
    void addTextToggle();
    void addFrameToggle();
    void addHighlightToggle();
    void addBlurToolToggle();
    void cancelScreen();
    void addColorDialogToggle();
    void undoButtonToggle();
    void redoButtonToggle();

public Q_SLOTS:
    void addArrowClicked();
    void addTextClicked();
    void addFrameClicked();
    void addHighlightClicked();
    void addBlurToolClicked();
    void addColorDialogClicked();
    // rgb: the colour as decimal "r,g,b" text.
    void setColorDialogButtonCSS(const QString& rgb);
    void undoButtonClicked();
    void redoButtonClicked();
    void handleSetUndoOverlayButtonChecked();
    void setBlurToolChecked(bool on);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* makeButton(const char* objectName, const QRect& rect, const QString& toolTip);
    std::array<QPushButton*, 5> toolButtons() const;
    // Leaves `own` as it is and unchecks the other tools when it is checked, else
    // unchecks all five; the tools' own slots do not run meanwhile.
    void settleTools(QPushButton* own);

    QString m_styleSheet;
    QPushButton* m_colorButton = nullptr;
    QPushButton* m_highlightButton = nullptr;
    QPushButton* m_frameButton = nullptr;
    QPushButton* m_textButton = nullptr;
    QPushButton* m_arrowButton = nullptr;
    QPushButton* m_blurButton = nullptr;
    QPushButton* m_undoButton = nullptr;
    QPushButton* m_redoButton = nullptr;
};
