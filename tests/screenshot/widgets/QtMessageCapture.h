#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects the Qt messages (qDebug and the rest) written while it exists, in the text
// Qt's message handler receives; the previous handler is put back afterwards.
class QtMessageCapture {
public:
    QtMessageCapture();
    ~QtMessageCapture();
    QtMessageCapture(const QtMessageCapture&) = delete;
    QtMessageCapture& operator=(const QtMessageCapture&) = delete;

    const QStringList& messages() const { return m_messages; }
    // The messages that contain the text.
    QStringList containing(const QString& text) const;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QStringList m_messages;
    QtMessageHandler m_previous = nullptr;
};
