#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QString;

// A small frameless notice window with the product icon and one line of text that closes
// itself a moment after it was made, shown or not (the editing window shows it after
// copying to the clipboard). Its OK button is never shown. The caller owns the widget.
class PopupWindowWidget : public QWidget {
    Q_OBJECT
public:
    // The notice closes itself this long after construction.
    static constexpr int kCloseAfterMs = 1000;

    explicit PopupWindowWidget(QWidget* parent = nullptr, int closeAfterMs = kCloseAfterMs);
    ~PopupWindowWidget() override;

    void setInfoText(const QString& text);
    // Moves the notice, keeping its size, to the middle of the primary screen's work area.
    void centerOnScreen();

    QLabel* iconLabel() const;
    QLabel* infoLabel() const;
    QPushButton* okButton() const;

public Q_SLOTS:
    void closeApp();

private:
    struct Form;
    std::unique_ptr<Form> m_form;
};
