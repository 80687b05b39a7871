#include "screenshot/app/ThreadStartWatch.h"

#include <QString>

namespace {

const char kStartFailureText[] = "QThread::start: Thread creation error";

}  // namespace

ThreadStartWatch::ThreadStartWatch() : m_before(s_failures.load())
{
    s_previous = qInstallMessageHandler(&ThreadStartWatch::handle);
}

ThreadStartWatch::~ThreadStartWatch()
{
    qInstallMessageHandler(s_previous);
}

void ThreadStartWatch::handle(QtMsgType type, const QMessageLogContext& context,
                              const QString& text)
{
    if (text.startsWith(QLatin1String(kStartFailureText)))
        ++s_failures;
    if (s_previous)
        s_previous(type, context, text);
}
