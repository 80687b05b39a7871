#include "screenshot/BackdropWidget.h"

#include <QApplication>
#include <QBrush>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QTimer>
#include <QWindow>

BackdropWidget::BackdropWidget(QWidget* parent)
    : QWidget(parent,
              Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
{
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
}

void BackdropWidget::setBackgroundImage(const QImage* image)
{
    m_image = image;
    QPalette palette = QApplication::palette();
    // The brush shares the image's pixels; nothing is copied.
    palette.setBrush(backgroundRole(), image ? QBrush(*image) : QBrush());
    setPalette(palette);
}

void BackdropWidget::releaseNativeWindow()
{
    destroy();
}

void BackdropWidget::mousePressEvent(QMouseEvent* event)
{
    Q_EMIT mousePressed(this, event);
}

void BackdropWidget::mouseReleaseEvent(QMouseEvent* event)
{
    Q_EMIT mouseReleased(this, event);
}

void BackdropWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    Q_EMIT mouseDoubleClick(this, event);
}

void BackdropWidget::mouseMoveEvent(QMouseEvent* event)
{
    Q_EMIT mouseMoved(this, event);
}

void BackdropWidget::keyPressEvent(QKeyEvent* event)
{
    Q_EMIT keyPress(this, event);
}

void BackdropWidget::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    // The window bypasses the window manager, so it is mapped (and viewable) as soon as
    // Qt has asked for it: the grab is tried at once, before start-up goes on, and again
    // from the event loop while another client holds the keyboard.
    if (visible && isVisible())
        grabKeyboardWhenViewable(kGrabAttempts);
}

void BackdropWidget::hideEvent(QHideEvent* event)
{
    ++m_showing;
    if (m_keyboardGrabbed) {
        releaseKeyboard();
        m_keyboardGrabbed = false;
    }
    QWidget::hideEvent(event);
}

void BackdropWidget::grabKeyboardWhenViewable(int attemptsLeft)
{
    if (!isVisible() || m_keyboardGrabbed || attemptsLeft <= 0)
        return;
    QWindow* window = windowHandle();
    if (window && window->setKeyboardGrabEnabled(true)) {
        // Also Qt's own grab, so that every key reaches this widget whichever of the
        // program's windows Qt holds as focused.
        grabKeyboard();
        m_keyboardGrabbed = true;
        return;
    }
    const int showing = m_showing;
    QTimer::singleShot(kGrabRetryMs, this, [this, showing, attemptsLeft] {
        if (showing == m_showing)
            grabKeyboardWhenViewable(attemptsLeft - 1);
    });
}
