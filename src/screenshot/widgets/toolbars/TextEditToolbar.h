#pragma once

#include "screenshot/widgets/ChildWidget.h"

#include <QString>

// A small column of text-formatting buttons meant to go with the movable text box; its
// buttons are connected to nothing. Escape asks to cancel the screen.
class TextEditToolbar : public ChildWidget {
    Q_OBJECT
public:
    explicit TextEditToolbar(QWidget* parent);

Q_SIGNALS:
    void cancelScreen();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_styleSheet;
};
