/*
 * Qt's handler is a plain function without a context argument, so a global pointer leads it to the
 * live object's list. Only one capture may exist at a time.
 */
#include "screenshot/widgets/QtMessageCapture.h"

namespace {

QStringList* g_messages = nullptr;

}  // namespace

QtMessageCapture::QtMessageCapture()
{
    g_messages = &m_messages;
    m_previous = qInstallMessageHandler(&QtMessageCapture::handle);
}

QtMessageCapture::~QtMessageCapture()
{
    qInstallMessageHandler(m_previous);
    g_messages = nullptr;
}

QStringList QtMessageCapture::containing(const QString& text) const
{
    return m_messages.filter(text);
}

void QtMessageCapture::handle(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // Messages are not passed on to the previous handler.
    if (g_messages)
        g_messages->append(message);
}
