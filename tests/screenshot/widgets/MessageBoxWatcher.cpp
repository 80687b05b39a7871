/*
 * Looks for the box from a timer, because the code that opened it is held in the box's own event
 * loop, where timers still fire. Each box found is recorded, shown to the callback and then
 * answered.
 */
#include "screenshot/widgets/MessageBoxWatcher.h"

#include <QAbstractButton>
#include <QApplication>

namespace {

constexpr int kPollMs = 20;

}  // namespace

MessageBoxWatcher::MessageBoxWatcher(std::function<void()> onShown) : m_onShown(std::move(onShown))
{
    m_timer.setInterval(kPollMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer.start();
}

void MessageBoxWatcher::poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    Seen seen;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.buttons = box->standardButtons();
    seen.modality = box->windowModality();
    seen.flags = box->windowFlags();
    seen.hasWindowIcon = !box->windowIcon().isNull();
    seen.hasIconPixmap = !box->iconPixmap().isNull();
    // Stored before the callback runs, so the callback can already read this entry through seen().
    m_seen.push_back(seen);
    if (m_onShown)
        m_onShown();
    // A box without an OK button must be closed too, or its exec() would not return.
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
        ok->click();
    else
        box->reject();
}
