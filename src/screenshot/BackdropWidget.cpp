#include "screenshot/BackdropWidget.h"

#include <QApplication>
#include <QBrush>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>

BackdropWidget::BackdropWidget(QWidget* parent)
    : QWidget(parent, Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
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
    emit mousePressed(this, event);
}

void BackdropWidget::mouseReleaseEvent(QMouseEvent* event)
{
    emit mouseReleased(this, event);
}

void BackdropWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit mouseDoubleClick(this, event);
}

void BackdropWidget::mouseMoveEvent(QMouseEvent* event)
{
    emit mouseMoved(this, event);
}

void BackdropWidget::keyPressEvent(QKeyEvent* event)
{
    emit keyPress(this, event);
}
