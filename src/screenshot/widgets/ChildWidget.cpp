/*
 * Turns a widget's input and geometry events into signals and keeps an attached border in step
 * with it. Moves and resizes go out as newPos and newSize, which drive the border's own slots. In
 * the other direction the border's mouse signals are re-emitted here, and its geometry requests
 * arrive at setNewGeometry. Showing and hiding the widget carries the border along. The stored
 * connections let one border be swapped for another without leaving old links behind.
 */
#include "screenshot/widgets/ChildWidget.h"

#include "screenshot/widgets/AbstractBorder.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOption>

ChildWidget::ChildWidget(QWidget* parent) : QWidget(parent)
{
    setVisible(false);
    setAutoFillBackground(true);
}

void ChildWidget::attachBorder(AbstractBorder* b)
{
    // Drops the old links first. The assignment below overwrites their handles, so they could no
    // longer be cut, and attaching the same border twice would deliver its signals twice.
    detachBorder();
    if (!b)
        return;
    m_border = b;
    m_borderConnections = {
        connect(this, &ChildWidget::newPos, b, &AbstractBorder::updatePos),
        connect(this, &ChildWidget::newSize, b, &AbstractBorder::updateSize),
        // Signal to signal: a press on the border reaches this widget's listeners with
        // the border as sender.
        connect(b, &AbstractBorder::mouseMoved, this, &ChildWidget::mouseMoved),
        connect(b, &AbstractBorder::mousePressed, this, &ChildWidget::mousePressed),
        connect(b, &AbstractBorder::mouseReleased, this, &ChildWidget::mouseReleased),
        connect(b, &AbstractBorder::mouseDoubleClick, this, &ChildWidget::mouseDoubleClick),
        connect(b, &AbstractBorder::requestParentSetGeometry, this, &ChildWidget::setNewGeometry),
    };
    // Qt can stack one widget under another only when they are siblings, so the border needs the
    // same parent as this widget.
    b->stackUnder(this);
}

void ChildWidget::detachBorder()
{
    if (!m_border)
        return;
    for (QMetaObject::Connection& connection : m_borderConnections)
        disconnect(connection);
    m_border = nullptr;
}

// A border's request changes this widget, not the border. The move and resize events that follow
// send newPos and newSize back to the border, which then takes its own place.
void ChildWidget::setNewGeometry(QRect r)
{
    setGeometry(r);
}

// The mouse handlers do not call QWidget's: the event counts as handled and does not
// travel on to the parent.
void ChildWidget::mousePressEvent(QMouseEvent* event)
{
    Q_EMIT mousePressed(this, event);
}

void ChildWidget::mouseReleaseEvent(QMouseEvent* event)
{
    Q_EMIT mouseReleased(this, event);
}

void ChildWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    Q_EMIT mouseDoubleClick(this, event);
}

void ChildWidget::mouseMoveEvent(QMouseEvent* event)
{
    Q_EMIT mouseMoved(this, event);
}

void ChildWidget::keyPressEvent(QKeyEvent* event)
{
    Q_EMIT keyPress(this, event);
    // Passes the key on to the parent.
    QWidget::keyPressEvent(event);
}

void ChildWidget::paintEvent(QPaintEvent* event)
{
    // A plain QWidget subclass paints its style-sheet background only through this.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    painter.end();
    QWidget::paintEvent(event);
}

void ChildWidget::moveEvent(QMoveEvent* event)
{
    Q_EMIT newPos(event->pos().x(), event->pos().y());
    Q_EMIT newGeometry(geometry());
}

void ChildWidget::resizeEvent(QResizeEvent* event)
{
    Q_EMIT newSize(event->size().width(), event->size().height());
    Q_EMIT newGeometry(geometry());
}

void ChildWidget::showEvent(QShowEvent* event)
{
    if (m_border) {
        m_border->show();
        // Raised after the border is shown, so that the widget stays in front of it.
        raise();
    }
    // Reports the geometry even if it did not change while the widget was hidden.
    Q_EMIT newGeometry(geometry());
    QWidget::showEvent(event);
}

void ChildWidget::hideEvent(QHideEvent* event)
{
    if (m_border)
        m_border->hide();
    QWidget::hideEvent(event);
}
