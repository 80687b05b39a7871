#pragma once

#include "screenshot/widgets/annotations/AnnotationHandle.h"

#include <QColor>
#include <QGraphicsLineItem>
#include <QPolygonF>

#include <optional>

class QGraphicsDropShadowEffect;

// The arrow annotation: a straight line with an open V head at its first point, drawn
// with a broad round pen and a drop shadow. A final arrow has a grab handle at each end
// that re-points it; a preview arrow (no handles) recomputes its head at every paint.
class AnnotationArrow : public QGraphicsLineItem {
public:
    enum { Type = UserType + 1 };

    static constexpr qreal kPenWidth = 8.0;
    static constexpr qreal kHeadSize = 20.0;

    AnnotationArrow(AnnotationHandle* head = nullptr, AnnotationHandle* tail = nullptr,
                    QGraphicsItem* parent = nullptr);

    // Stores the colour; the pen takes it at once only while the arrow is selected.
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    // Re-applies the pen with the stored colour.
    void updatePen();

    // Recomputes `head` from `line`, or from the arrow's own line when none is given.
    // A line of length 0 leaves `head` as it is.
    void arrowHead(QPolygonF& head, const std::optional<QLineF>& line = std::nullopt) const;
    // The head polygon for `line`: p1, A, p1, B, p1; `previous` when the line has length 0.
    static QPolygonF headFor(const QLineF& line, const QPolygonF& previous);
    QPolygonF head() const { return m_head; }
    // Recomputes the arrow's own head from its line.
    void updateHead() { arrowHead(m_head); }

    // Re-points the line at the centres of the two handles (called while a handle is
    // dragged and when it is let go).
    void updatePosition();
    void showHandles();
    void hideHandles();
    void refreshGeometry();

    qint32 state() const { return m_state; }
    void setState(qint32 state) { m_state = state; }
    bool isHovered() const { return m_hovered; }
    bool isPreview() const { return m_preview; }
    AnnotationHandle* headHandle() const { return m_headHandle; }
    AnnotationHandle* tailHandle() const { return m_tailHandle; }
    QGraphicsDropShadowEffect* shadow() const { return m_shadow; }

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;
    int type() const override { return Type; }

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    bool hasHandles() const { return m_headHandle && m_tailHandle; }

    qint32 m_state = AnnotationHandle::HandlesHidden;
    AnnotationHandle* m_headHandle = nullptr;
    AnnotationHandle* m_tailHandle = nullptr;
    QGraphicsDropShadowEffect* m_shadow = nullptr;  // owned by the item as its effect
    QPolygonF m_head;
    qreal m_margin = 0.0;
    bool m_hovered = false;
    bool m_preview = true;
    QColor m_color;
};
