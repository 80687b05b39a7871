#pragma once

#include <QGraphicsRectItem>
#include <QPen>

#include <array>
#include <optional>

class AnnotationArrow;
class AnnotationFrame;
class AnnotationHighlight;

// The small square grab handle at a corner of a frame or highlight or at an end of an
// arrow. It is a child of its owner; dragging it tells the owner where it is, so the
// owner re-points (arrow) or resizes with the opposite corner held fixed (frame,
// highlight). The scene creates the handles and sets their owner.
class AnnotationHandle : public QGraphicsRectItem {
public:
    enum { Type = UserType + 6 };

    // Position codes; corners run clockwise from the top-left, 4 and 5 are unused.
    enum Position : qint32 {
        TOP_LEFT = 0,
        TOP_RIGHT = 1,
        BOTTOM_RIGHT = 2,
        BOTTOM_LEFT = 3,
        ARROW_END = 6,
    };

    // Handle-visibility state that every arrow, frame and highlight carries: its
    // handles are hidden at the next paint with HandlesHidden and shown otherwise.
    enum HandleState : qint32 {
        ItemPressed = 1,  // the user pressed the item itself
        HandleDragged = 2,  // one of its handles is being dragged
        HandlesHidden = 3,  // a new item, and every item after the scene's clearAllSelection
    };

    // Corner handles of a frame or highlight, indexed by their position code.
    using Corners = std::array<AnnotationHandle*, 4>;

    static constexpr qreal kSize = 8.0;
    static constexpr qreal kPenWidth = 4.0;
    // Extra room around the square so the fat pen and a fast drag never leave trails.
    static constexpr qreal kBoundsExtra = 80.0;

    AnnotationHandle(QPointF centre, int position, QGraphicsItem* parent = nullptr);

    void setArrow(AnnotationArrow* arrow);
    void setFrame(AnnotationFrame* frame);
    void setHighlight(AnnotationHighlight* highlight);

    AnnotationArrow* arrow() const { return m_arrow; }
    AnnotationFrame* frame() const { return m_frame; }
    AnnotationHighlight* highlight() const { return m_highlight; }
    int position() const { return m_position; }
    bool isDragging() const { return m_dragging; }

    // Puts the square back around `centre` with the item at (0, 0) in its owner.
    void setHandleRect(QPointF centre);
    // Tells the owner where the handle is now.
    void posChange();
    // Forgets the owners and any drag in progress and re-applies the look.
    void reset();

    // Centre of the square in the coordinates of `item`.
    QPointF centreIn(const QGraphicsItem* item) const;

    // The corner drag of a frame or highlight (`owner`, currently `current`): puts the
    // handle opposite `position` on its corner of `current` and returns the rectangle
    // from the dragged handle's centre to that corner, not normalized. Nothing for a
    // code other than the four corners or when a corner handle is missing.
    static std::optional<QRectF> cornerDragRect(const Corners& corners, int position,
                                                const QGraphicsItem* owner, const QRectF& current);
    // Puts every corner handle except the one at `skipPosition` on its corner of `r`.
    static void placeOnCorners(const Corners& corners, const QRectF& r, int skipPosition);
    static bool hasAll(const Corners& corners);
    // Shows or hides all four corner handles; nothing when one of them is missing.
    static void setAllVisible(const Corners& corners, bool visible);
    // Makes every corner handle there is a child of `owner`.
    static void adoptAll(const Corners& corners, QGraphicsItem* owner);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;
    int type() const override { return Type; }

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    static QPen handlePen();
    static QRectF squareAround(QPointF centre);
    void setOwnerState(qint32 state);
    // Calls `f` with each owner that is set (in practice the handle has one).
    template <typename F>
    void forEachOwner(F&& f) const;

    bool m_dragging = false;
    qint32 m_position;
    AnnotationArrow* m_arrow = nullptr;
    AnnotationFrame* m_frame = nullptr;
    AnnotationHighlight* m_highlight = nullptr;
};
