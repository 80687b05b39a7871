/*
 * Routes Qt's messages into a list through a static handler, which reaches the living object by a
 * global pointer.
 */
#include "support/QtMessageCapture.h"

namespace tqtest {

namespace {

// Qt's handler is a plain function: it finds the capture here.
QtMessageCapture* g_capture = nullptr;

}  // namespace

QtMessageCapture::QtMessageCapture(Only only) : m_only(only)
{
    // Set before the handler is installed, so the first message already finds the capture; the
    // destructor undoes the two steps in reverse.
    g_capture = this;
    m_previous = qInstallMessageHandler(&QtMessageCapture::handle);
}

QtMessageCapture::~QtMessageCapture()
{
    qInstallMessageHandler(m_previous);
    g_capture = nullptr;
}

void QtMessageCapture::handle(QtMsgType type, const QMessageLogContext& context,
                              const QString& message)
{
    if (!g_capture)
        return;
    if (g_capture->m_only == Only::All || type == QtDebugMsg) {
        g_capture->m_messages.append(message);
        return;
    }
    if (g_capture->m_previous)
        g_capture->m_previous(type, context, message);
}

}  // namespace tqtest
