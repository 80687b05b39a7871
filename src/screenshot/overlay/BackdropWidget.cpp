#include "screenshot/overlay/BackdropWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QWindow>

BackdropWidget::BackdropWidget(QWidget* parent)
    : QWidget(parent,
              Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
{
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    // paintEvent covers every pixel it is asked for: Qt need not fill the background
    // first (at 4K a 33 MB fill that the grey would overwrite at once).
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void BackdropWidget::setBackgroundImage(const QImage* image)
{
    // No brush or palette refers to the image: the overlay's child widgets inherit its
    // palette, and a style sheet's palette would keep such a brush alive.
    m_image = image;
    update();
}

void BackdropWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (!painter.isActive()) {
        // No memory for the window's backing store: nothing can be shown, and the
        // overlay must not go on holding the keyboard unseen.
        Q_EMIT paintFailed();
        return;
    }
    QRegion uncovered = event->region();
    if (m_image) {
        m_greyPainter.paint(painter, *m_image, uncovered);
        uncovered -= m_image->rect();
    }
    // Without an image, or where the widget is larger than it: the window colour.
    for (const QRect& rect : uncovered)
        painter.fillRect(rect, palette().window());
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
