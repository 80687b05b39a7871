#pragma once

#include "screenshot/widgets/ChildWidget.h"

#include <QBrush>
#include <QPoint>
#include <QTimer>

class QRegion;

// The guide lines through the cursor across the whole overlay. Mouse moves only record
// the point; a timer repaints at most once per interval, and only when the point
// changed, so that fast moves cost no more than one repaint per interval.
class Crosshairs : public ChildWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshIntervalMs = 33;

    explicit Crosshairs(QWidget* parent, int refreshIntervalMs = kRefreshIntervalMs);

    void setWidth(int width) { m_width = width; }
    void setBrush(const QBrush& brush) { m_brush = brush; }
    void setPenStyle(Qt::PenStyle style) { m_penStyle = style; }
    void setCapStyle(Qt::PenCapStyle style) { m_capStyle = style; }
    void setJoinStyle(Qt::PenJoinStyle style) { m_joinStyle = style; }

    // Desktop coordinates of the last handled move, and of the lines last painted.
    QPoint cursorPoint() const { return m_cursorPoint; }
    QPoint lastPaintedPoint() const { return m_lastPainted; }

public Q_SLOTS:
    void mouseMovedSlot(QWidget* sender, QMouseEvent* event);
    void UpdateDisplay();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The pixels the lines through a point cover, with a pixel to spare on each side.
    QRegion linesRegion(const QPoint& point) const;

    QWidget* m_parentWidget = nullptr;
    int m_width = 2;
    QBrush m_brush{Qt::red};
    Qt::PenStyle m_penStyle = Qt::SolidLine;
    Qt::PenCapStyle m_capStyle = Qt::SquareCap;
    Qt::PenJoinStyle m_joinStyle = Qt::BevelJoin;
    QPoint m_cursorPoint;
    QPoint m_lastPainted;
    int m_refreshInterval;
    QTimer m_refreshTimer;
};
