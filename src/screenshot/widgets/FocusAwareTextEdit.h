#pragma once

#include <QTextEdit>

// A text editor that reports when it gains and loses the keyboard focus.
class FocusAwareTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit FocusAwareTextEdit(QWidget* parent);

signals:
    void lostFocus();
    void gotFocus();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};
