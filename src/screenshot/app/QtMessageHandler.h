#pragma once

#include <QString>
#include <QtGlobal>

// Qt's message handler for the program: Qt's debug, info, warning, critical and fatal
// messages become log lines ("D", "Information", "Warning", "Critical", "Critical"), each
// the message's text followed by two blanks; a fatal message then aborts the process.
void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
