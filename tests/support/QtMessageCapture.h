#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tqtest {

// Collects the Qt messages (qDebug and the rest) written while it exists, in the text
// Qt's message handler receives; the previous handler is put back afterwards. With
// Only::Debug it keeps the debug messages and hands every other one on to the previous
// handler. One capture at a time.
class QtMessageCapture {
public:
    enum class Only { All, Debug };

    explicit QtMessageCapture(Only only = Only::All);
    ~QtMessageCapture();
    QtMessageCapture(const QtMessageCapture&) = delete;
    QtMessageCapture& operator=(const QtMessageCapture&) = delete;

    const QStringList& messages() const { return m_messages; }
    // The messages that contain the text.
    QStringList containing(const QString& text) const { return m_messages.filter(text); }
    // Whether one message is exactly the text.
    bool contains(const QString& text) const { return m_messages.contains(text); }
    void clear() { m_messages.clear(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    Only m_only;
    QStringList m_messages;
    QtMessageHandler m_previous = nullptr;
};

}  // namespace tqtest
