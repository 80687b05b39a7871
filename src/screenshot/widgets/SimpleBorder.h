#pragma once

#include "screenshot/widgets/AbstractBorder.h"

#include <QBrush>

// A band of `width` pixels around the followed widget, painted as one rectangle with a
// configurable pen. The followed widget is stacked above it and covers its middle. The
// setters only store their value; the next paint uses it. With the default empty brush
// nothing shows.
class SimpleBorder : public AbstractBorder {
    Q_OBJECT
public:
    explicit SimpleBorder(QWidget* parent);

    void setWidth(int width) { m_width = width; }
    void setBrush(const QBrush& brush) { m_brush = brush; }
    void setPenStyle(Qt::PenStyle style) { m_penStyle = style; }
    void setCapStyle(Qt::PenCapStyle style) { m_capStyle = style; }
    void setJoinStyle(Qt::PenJoinStyle style) { m_joinStyle = style; }

    int borderWidth() const { return m_width; }
    QBrush brush() const { return m_brush; }
    Qt::PenStyle penStyle() const { return m_penStyle; }

public Q_SLOTS:
    void updatePos(int x, int y) override;
    void updateSize(int w, int h) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_width = 1;
    QBrush m_brush;
    Qt::PenStyle m_penStyle = Qt::SolidLine;
    Qt::PenCapStyle m_capStyle = Qt::SquareCap;
    Qt::PenJoinStyle m_joinStyle = Qt::BevelJoin;
};
