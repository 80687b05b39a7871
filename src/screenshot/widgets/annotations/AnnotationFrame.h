#pragma once

#include "screenshot/widgets/annotations/AnnotationHandle.h"

#include <QColor>
#include <QGraphicsRectItem>

class QGraphicsDropShadowEffect;

// The frame annotation: a rectangle outline 8 pixels wide with a drop shadow,
// transparent inside unless the fill flag is set, resized by its four corner handles.
// Its outline starts in the colour of the setting "screenshot_selectedcolor"; the frame
// flag makes it take the annotation colour instead.
class AnnotationFrame : public QGraphicsRectItem {
public:
    enum { Type = UserType + 2 };

    static constexpr qreal kPenWidth = 8.0;

    AnnotationFrame(AnnotationHandle* topLeft = nullptr, AnnotationHandle* topRight = nullptr,
                    AnnotationHandle* bottomRight = nullptr, AnnotationHandle* bottomLeft = nullptr,
                    QGraphicsItem* parent = nullptr);

    // Stores the colour; pen and brush take it at once only while the frame is selected.
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    // Both flags are only stored; the look changes at the next pen and brush update.
    void setFillFlag(bool fill) { m_fill = fill; }
    void setFrameFlag(bool frame) { m_frame = frame; }
    bool fillFlag() const { return m_fill; }
    bool frameFlag() const { return m_frame; }
    // Copies the colour into the fill and outline colours as the flags say and applies
    // them. Clearing a flag later keeps the colour last copied in.
    void updatePenAndBrush();
    QColor outlineColor() const { return m_outlineColor; }
    QColor fillColor() const { return m_fillColor; }

    void showHandles();
    void hideHandles();
    // One step of a corner drag by the handle with this position code.
    void updatePosition(int position);
    // Re-does the construction's settings (hover, handles, state, shadow, pen, margin).
    void reset();

    qint32 state() const { return m_state; }
    void setState(qint32 state) { m_state = state; }
    bool isHovered() const { return m_hovered; }
    AnnotationHandle::Corners handles() const { return m_handles; }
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
    void initialise();

    qint32 m_state = AnnotationHandle::HandlesHidden;
    AnnotationHandle::Corners m_handles{};
    QGraphicsDropShadowEffect* m_shadow = nullptr;  // owned by the item as its effect
    qreal m_margin = 0.0;
    bool m_hovered = false;
    QColor m_color;
    bool m_fill = false;
    bool m_frame = false;
    QColor m_outlineColor;
    QColor m_fillColor;
};
