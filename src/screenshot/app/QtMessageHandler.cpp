#include "screenshot/app/QtMessageHandler.h"

#include "common/chatter_lib/LogLine.h"

#include <QByteArray>

#include <cstdlib>
#include <ostream>

namespace {

// The message's text, then " " (which the line's own blank between items makes two
// blanks), then the line end that flushes.
void writeLine(LogLine line, const QByteArray& text)
{
    line << text.constData() << " " << std::endl;
}

}  // namespace

void qtMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    const QByteArray text = message.toUtf8();
    switch (type) {
    case QtDebugMsg: writeLine(logDebug(), text); break;
    case QtInfoMsg: writeLine(logInformation(), text); break;
    case QtWarningMsg: writeLine(logWarning(), text); break;
    case QtCriticalMsg: writeLine(logCritical(), text); break;
    case QtFatalMsg:
        // The line is written when writeLine returns, before the process goes.
        writeLine(logCritical(), text);
        std::abort();
    }
}
