#include "screenshot/overlay/Crosshairs.h"

#include "screenshot/widgets/WindowGeometry.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QRegion>

Crosshairs::Crosshairs(QWidget* parent, int refreshIntervalMs)
    : ChildWidget(parent), m_parentWidget(parent), m_refreshInterval(refreshIntervalMs)
{
    setMouseTracking(true);
    setVisible(false);
    // Transparent apart from the lines.
    setAutoFillBackground(false);
    connect(this, &ChildWidget::mouseMoved, this, &Crosshairs::mouseMovedSlot);
    connect(&m_refreshTimer, &QTimer::timeout, this, &Crosshairs::UpdateDisplay);
    m_refreshTimer.start(m_refreshInterval);
}

void Crosshairs::mouseMovedSlot(QWidget*, QMouseEvent* event)
{
    m_cursorPoint = WindowGeometry::toZovodev(event->globalPosition().toPoint());
    qDebug() << m_cursorPoint;
}

void Crosshairs::UpdateDisplay()
{
    if (m_cursorPoint == m_lastPainted)
        return;
    // Only the old and the new lines are repainted, not the whole overlay.
    update(linesRegion(m_lastPainted) + linesRegion(m_cursorPoint));
    m_lastPainted = m_cursorPoint;
}

QRegion Crosshairs::linesRegion(const QPoint& point) const
{
    const int reach = m_width / 2 + 2;
    QRegion region(point.x() - reach, 0, 2 * reach + 1, height());
    region += QRect(0, point.y() - reach, width(), 2 * reach + 1);
    return region;
}

void Crosshairs::paintEvent(QPaintEvent* event)
{
    const QPen pen(m_brush, static_cast<double>(m_width), m_penStyle, m_capStyle, m_joinStyle);
    const int parentWidth = m_parentWidget ? m_parentWidget->width() : width();
    const int parentHeight = m_parentWidget ? m_parentWidget->height() : height();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(pen);
    // The lines go where UpdateDisplay asked for them: only that region was invalidated,
    // even when the cursor has moved on since.
    painter.drawLine(m_lastPainted.x(), 0, m_lastPainted.x(), parentHeight);
    painter.drawLine(0, m_lastPainted.y(), parentWidth, m_lastPainted.y());
    painter.end();
    ChildWidget::paintEvent(event);
}
