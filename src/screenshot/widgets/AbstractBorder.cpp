/*
 * Turns mouse input on a frame into new geometry for the widget it follows. Moves without a button
 * pick the edge under the pointer, a left press on that edge starts a drag, and each move of the
 * drag adjusts the tracked rectangle and emits it as a request. The updatePos and updateSize slots
 * write the same rectangle. Mouse events are also passed on as signals, after the border's own
 * state has changed.
 */
#include "screenshot/widgets/AbstractBorder.h"

#include "screenshot/widgets/WindowGeometry.h"

#include <QMouseEvent>

#include <algorithm>

AbstractBorder::AbstractBorder(QWidget* parent) : QWidget(parent)
{
    // An explicitly hidden child stays hidden when its parent is shown, so the border needs its
    // own show call.
    setVisible(false);
}

void AbstractBorder::resizeByBorder(bool on)
{
    m_resizeEnabled = on;
}

void AbstractBorder::updatePos(int x, int y)
{
    m_tracked.moveTopLeft(QPoint(x, y));
}

void AbstractBorder::updateSize(int w, int h)
{
    // QRect's right and bottom are inclusive, hence the - 1: left 10 and width 5 give right 14.
    m_tracked.setRight(m_tracked.left() + w - 1);
    m_tracked.setBottom(m_tracked.top() + h - 1);
}

void AbstractBorder::mousePressEvent(QMouseEvent* event)
{
    if (m_resizeEnabled && event->button() == Qt::LeftButton &&
        m_edge != WindowGeometry::EdgeNone) {
        m_dragging = true;
        m_pressPoint = event->position().toPoint();
    }
    Q_EMIT mousePressed(this, event);
}

void AbstractBorder::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_resizeEnabled && event->button() == Qt::LeftButton && m_edge != WindowGeometry::EdgeNone)
        m_dragging = false;
    Q_EMIT mouseReleased(this, event);
}

void AbstractBorder::mouseDoubleClickEvent(QMouseEvent* event)
{
    Q_EMIT mouseDoubleClick(this, event);
}

void AbstractBorder::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    if (m_resizeEnabled) {
        // The edge is not looked up again during a drag, so a pointer that outruns the band keeps
        // pulling the same edge.
        if (m_dragging)
            drag(position);
        else if (event->buttons() == Qt::NoButton)
            hover(position);
    }
    Q_EMIT mouseMoved(this, event);
}

void AbstractBorder::hover(const QPoint& position)
{
    m_edge = WindowGeometry::borderHitTest(geometry(), position.x(), position.y());
    switch (m_edge) {
    case WindowGeometry::EdgeTop:
    case WindowGeometry::EdgeBottom: setCursor(Qt::SizeVerCursor); break;
    case WindowGeometry::EdgeLeft:
    case WindowGeometry::EdgeRight: setCursor(Qt::SizeHorCursor); break;
    case WindowGeometry::EdgeTopLeft:
    case WindowGeometry::EdgeBottomRight: setCursor(Qt::SizeFDiagCursor); break;
    default: setCursor(Qt::SizeBDiagCursor); break;
    }
}

void AbstractBorder::drag(const QPoint& position)
{
    // The border sits `band` pixels left of and above the followed widget. The press
    // point is re-anchored to the middle of the dragged band in the border's own
    // coordinates, where that band lies once the widget has taken the new geometry:
    // the left or top band at 0..band-1, the right or bottom one at size+band..size+2*band-1.
    const int band = m_tracked.left() - x();
    if (m_edge & WindowGeometry::EdgeLeft) {
        // The right side stays put and caps the left one, so the width never falls below 1.
        m_tracked.setLeft(
            std::min(m_tracked.left() + position.x() - m_pressPoint.x(), m_tracked.right()));
        m_pressPoint.setX(band / 2);
    }
    if (m_edge & WindowGeometry::EdgeRight) {
        // With band 6 and width 100, a press at 109 moved to 119 gives w = 110, and the press
        // point becomes 110 + 9 = 119, right under the pointer.
        const int w = std::max(position.x() - m_pressPoint.x() + m_tracked.width(), 1);
        m_tracked.setRight(m_tracked.left() + w - 1);
        m_pressPoint.setX(static_cast<int>(w + 1.5 * band));
    }
    if (m_edge & WindowGeometry::EdgeTop) {
        m_tracked.setTop(
            std::min(m_tracked.top() + position.y() - m_pressPoint.y(), m_tracked.bottom()));
        m_pressPoint.setY(band / 2);
    }
    if (m_edge & WindowGeometry::EdgeBottom) {
        const int h = std::max(position.y() - m_pressPoint.y() + m_tracked.height(), 1);
        m_tracked.setBottom(m_tracked.top() + h - 1);
        m_pressPoint.setY(static_cast<int>(h + 1.5 * band));
    }
    Q_EMIT requestParentSetGeometry(m_tracked);
}
