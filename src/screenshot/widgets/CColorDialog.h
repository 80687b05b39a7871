#pragma once

#include <QColorDialog>

class QCheckBox;

// Qt's colour dialog with two more check boxes, "Fill" and "Frame". The editing window
// reads their states after the dialog has closed and applies them to the selected
// annotations. The flags follow the boxes' stateChanged signals only.
class CColorDialog : public QColorDialog {
    Q_OBJECT
public:
    explicit CColorDialog(QWidget* parent = nullptr);

    bool fillState() const { return m_fill; }
    bool frameState() const { return m_frame; }

    QCheckBox* fillCheckBox() const { return m_fillBox; }
    QCheckBox* frameCheckBox() const { return m_frameBox; }

public Q_SLOTS:
    // Qt::Unchecked clears the flag, Qt::Checked sets it; a partly checked state leaves it.
    void toggleFillState(int state);
    void toggleFrameState(int state);

private:
    void placeCheckBoxes();

    bool m_fill = false;
    bool m_frame = false;
    // Children of the dialog, deleted with it.
    QCheckBox* m_fillBox = nullptr;
    QCheckBox* m_frameBox = nullptr;
};
