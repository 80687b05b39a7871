#pragma once

#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

// Answers the modal message boxes a test makes the program show: every few milliseconds
// it looks for the active modal QMessageBox, records what it shows and presses OK.
class MessageBoxWatcher {
public:
    struct Seen {
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        Qt::WindowModality modality = Qt::NonModal;
        Qt::WindowFlags flags;
        bool hasWindowIcon = false;
        bool hasIconPixmap = false;
    };

    // onShown runs while the box is up, before it is answered.
    explicit MessageBoxWatcher(std::function<void()> onShown = {});

    const std::vector<Seen>& seen() const { return m_seen; }

private:
    void poll();

    QTimer m_timer;
    std::function<void()> m_onShown;
    std::vector<Seen> m_seen;
};
