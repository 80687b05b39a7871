#pragma once

#include "screenshot/widgets/annotations/AnnotationHandle.h"

#include <QColor>
#include <QGraphicsRectItem>

// The highlight annotation: a filled rectangle painted at opacity 0.7 like a marker,
// without shadow, resized by its four corner handles.
class AnnotationHighlight : public QGraphicsRectItem {
public:
    enum { Type = UserType + 3 };

    static constexpr qreal kOpacity = 0.7;

    AnnotationHighlight(AnnotationHandle* topLeft = nullptr, AnnotationHandle* topRight = nullptr,
                        AnnotationHandle* bottomRight = nullptr,
                        AnnotationHandle* bottomLeft = nullptr, QGraphicsItem* parent = nullptr);

    // Stores the colour; the brush takes it at once only while the highlight is selected.
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    // Applies the colour as a solid brush and a cosmetic one-pixel pen.
    void updateBrush();

    void showHandles();
    void hideHandles();
    // One step of a corner drag by the handle with this position code.
    void updatePosition(int position);
    // Re-does the construction's settings (hover, handles, state).
    void reset();
    // Spans the rectangle between two corner points and deselects the highlight.
    void setCorners(const QPointF& first, const QPointF& second);

    qint32 state() const { return m_state; }
    void setState(qint32 state) { m_state = state; }
    bool isHovered() const { return m_hovered; }
    AnnotationHandle::Corners handles() const { return m_handles; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;
    int type() const override { return Type; }

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    qint32 m_state = AnnotationHandle::HandlesHidden;
    AnnotationHandle::Corners m_handles{};
    qreal m_margin;
    bool m_hovered = false;
    QColor m_color;
};
