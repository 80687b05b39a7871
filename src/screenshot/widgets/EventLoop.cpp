#include "screenshot/widgets/EventLoop.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

void runInEventLoop(std::function<void()> action)
{
    if (QThread::currentThread()->loopLevel() > 0) {
        action();
        return;
    }
    // Events posted while pending events are processed wait for the next pass, so this
    // comes back at most once per processEvents() before the loop starts.
    QTimer::singleShot(0, QCoreApplication::instance(), [action = std::move(action)]() mutable {
        runInEventLoop(std::move(action));
    });
}
