/*
 * Each focus handler emits its signal before QTextEdit handles the event, so directly connected
 * listeners run before the editor has processed the change; the context-menu handler only logs and
 * passes the event on.
 */
#include "screenshot/widgets/FocusAwareTextEdit.h"

#include <QDebug>

FocusAwareTextEdit::FocusAwareTextEdit(QWidget* parent) : QTextEdit(parent) {}

void FocusAwareTextEdit::focusInEvent(QFocusEvent* event)
{
    qDebug() << "FocusAwareTextEdit:: FOCUS IN";
    Q_EMIT gotFocus();
    QTextEdit::focusInEvent(event);
}

void FocusAwareTextEdit::focusOutEvent(QFocusEvent* event)
{
    qDebug() << "FocusAwareTextEdit:: FOCUS OUT";
    Q_EMIT lostFocus();
    QTextEdit::focusOutEvent(event);
}

void FocusAwareTextEdit::contextMenuEvent(QContextMenuEvent* event)
{
    qDebug() << "FocusAwareTextEdit:: Context menu event";
    QTextEdit::contextMenuEvent(event);
}
