/*
 * Keeps its own rectangle larger than the followed widget's by the band width on each side and
 * strokes that margin.
 */
#include "screenshot/widgets/SimpleBorder.h"

#include <QPainter>
#include <QPen>

SimpleBorder::SimpleBorder(QWidget* parent) : AbstractBorder(parent)
{
    // Hovering sets the resize cursor without a button held.
    setAttribute(Qt::WA_MouseTracking);
}

void SimpleBorder::updatePos(int x, int y)
{
    move(x - m_width, y - m_width);
    AbstractBorder::updatePos(x, y);
}

void SimpleBorder::updateSize(int w, int h)
{
    resize(w + 2 * m_width, h + 2 * m_width);
    AbstractBorder::updateSize(w, h);
}

void SimpleBorder::paintEvent(QPaintEvent* event)
{
    const QPen pen(m_brush, static_cast<double>(m_width), m_penStyle, m_capStyle, m_joinStyle);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(pen);
    // The pen is centred on the rectangle's line, hence the inset by half. With width 3 the line
    // runs at 1 and covers pixels 0 to 2.
    painter.drawRect(m_width / 2, m_width / 2, QWidget::width() - m_width, height() - m_width);
    painter.end();
    QWidget::paintEvent(event);
}
