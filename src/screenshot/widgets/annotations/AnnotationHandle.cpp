/*
 * Turns mouse drags on a small square into geometry changes of the item it belongs to. A press
 * starts the drag and sets the owner's state, the moves that follow go through posChange to the
 * owner's updatePosition, and the release sends one last update. For rectangular owners,
 * cornerDragRect computes the new rectangle and placeOnCorners lines up the remaining handles with
 * it. Both depend on the corner codes 0 to 3 running clockwise and doubling as indexes into
 * Corners.
 */
#include "screenshot/widgets/annotations/AnnotationHandle.h"

#include "screenshot/widgets/annotations/AnnotationArrow.h"
#include "screenshot/widgets/annotations/AnnotationFrame.h"
#include "screenshot/widgets/annotations/AnnotationHighlight.h"
#include "screenshot/widgets/annotations/AnnotationTrace.h"

#include <QBrush>
#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

namespace {

// Alpha 100 and 120 out of 255 keep the image under a handle visible.
const QColor kPenColor(255, 255, 255, 100);
const QColor kFillColor(0, 0, 0, 120);

// Works on the rectangle's own x, y, width and height, so with a negative width TOP_LEFT lies to
// the right on screen. Handles therefore keep their codes when a drag flips the rectangle.
QPointF cornerOf(const QRectF& r, int position)
{
    switch (position) {
    case AnnotationHandle::TOP_LEFT: return QPointF(r.x(), r.y());
    case AnnotationHandle::TOP_RIGHT: return QPointF(r.x() + r.width(), r.y());
    case AnnotationHandle::BOTTOM_RIGHT: return QPointF(r.x() + r.width(), r.y() + r.height());
    default: return QPointF(r.x(), r.y() + r.height());
    }
}

// Two steps clockwise: 0 gives 2, and 3 gives 5 % 4 = 1. Meaningful for corner codes only, so
// cornerDragRect checks isCorner first.
int oppositeOf(int position)
{
    return (position + 2) % 4;
}

const char* caseMessage(int position)
{
    switch (position) {
    case AnnotationHandle::TOP_LEFT: return "case AnnotationHandle::TOP_LEFT...";
    case AnnotationHandle::TOP_RIGHT: return "case AnnotationHandle::TOP_RIGHT...";
    case AnnotationHandle::BOTTOM_RIGHT: return "case AnnotationHandle::BOTTOM_RIGHT...";
    default: return "case AnnotationHandle::BOTTOM_LEFT...";
    }
}

// Guards the array indexing in cornerDragRect; ARROW_END (6) fails the test.
bool isCorner(int position)
{
    return position >= AnnotationHandle::TOP_LEFT && position <= AnnotationHandle::BOTTOM_LEFT;
}

// An arrow follows both its end handles; a frame or highlight needs the corner that moved.
void updateOwnerPosition(AnnotationArrow* arrow, int /*position*/)
{
    arrow->updatePosition();
}

// Overload resolution prefers the plain function above for an AnnotationArrow*, so this template
// serves frames and highlights.
template <typename RectOwner>
void updateOwnerPosition(RectOwner* owner, int position)
{
    owner->updatePosition(position);
}

}  // namespace

// ItemIsMovable lets the base mouse handling move the square; the handle is not selectable itself.
AnnotationHandle::AnnotationHandle(QPointF centre, int position, QGraphicsItem* parent)
    : QGraphicsRectItem(parent), m_position(position)
{
    setFlags(ItemIsMovable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);
    setPen(handlePen());
    setBrush(QBrush(kFillColor));
    setHandleRect(centre);
}

QPen AnnotationHandle::handlePen()
{
    return QPen(QBrush(kPenColor), kPenWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// The centre (10, 20) gives the rectangle (6, 16, 8, 8).
QRectF AnnotationHandle::squareAround(QPointF centre)
{
    return QRectF(centre.x() - kSize / 2, centre.y() - kSize / 2, kSize, kSize);
}

void AnnotationHandle::setArrow(AnnotationArrow* arrow)
{
    m_arrow = arrow;
}

void AnnotationHandle::setFrame(AnnotationFrame* frame)
{
    m_frame = frame;
}

void AnnotationHandle::setHighlight(AnnotationHighlight* highlight)
{
    m_highlight = highlight;
}

// A drag changes pos() and leaves rect() alone, so the true place is the sum of both. Setting the
// rectangle and zeroing the position together discards an old drag offset; doing just one would
// leave the square displaced.
void AnnotationHandle::setHandleRect(QPointF centre)
{
    setRect(squareAround(centre));
    setPos(0, 0);
}

// The position code, the rectangle and the parent item stay as they are.
void AnnotationHandle::reset()
{
    m_arrow = nullptr;
    m_frame = nullptr;
    m_highlight = nullptr;
    m_dragging = false;
    setPen(handlePen());
}

// mapToItem includes pos(), so a drag offset counts: a centre of (10, 20) moved by (5, 3) reads as
// (15, 23) in the parent.
QPointF AnnotationHandle::centreIn(const QGraphicsItem* item) const
{
    return mapToItem(item, rect().center());
}

// The callable is instantiated for all three owner types, so its body must compile for each of
// them.
template <typename F>
void AnnotationHandle::forEachOwner(F&& f) const
{
    if (m_arrow)
        f(m_arrow);
    if (m_frame)
        f(m_frame);
    if (m_highlight)
        f(m_highlight);
}

void AnnotationHandle::posChange()
{
    fixedLineDebug(170, "AnnotationHandle::", "posChange");
    forEachOwner([this](auto* owner) { updateOwnerPosition(owner, m_position); });
    update();
}

void AnnotationHandle::setOwnerState(qint32 state)
{
    forEachOwner([state](auto* owner) { owner->setState(state); });
}

bool AnnotationHandle::hasAll(const Corners& corners)
{
    for (const AnnotationHandle* handle : corners) {
        if (!handle)
            return false;
    }
    return true;
}

void AnnotationHandle::setAllVisible(const Corners& corners, bool visible)
{
    if (!hasAll(corners))
        return;
    for (AnnotationHandle* handle : corners)
        handle->setVisible(visible);
}

// As children the handles share the owner's coordinates, move with it and are deleted with it.
void AnnotationHandle::adoptAll(const Corners& corners, QGraphicsItem* owner)
{
    for (AnnotationHandle* handle : corners) {
        if (handle)
            handle->setParentItem(owner);
    }
}

std::optional<QRectF> AnnotationHandle::cornerDragRect(const Corners& corners, int position,
                                                       const QGraphicsItem* owner,
                                                       const QRectF& current)
{
    if (!isCorner(position))
        return std::nullopt;
    qDebug() << caseMessage(position);
    // The owner's constructor accepts missing handles; without all four there is no
    // corner to hold fixed.
    if (!hasAll(corners))
        return std::nullopt;

    // Indexing is valid here because isCorner limited the code to 0 to 3 and hasAll ruled out null
    // entries.
    AnnotationHandle* dragged = corners[position];
    AnnotationHandle* opposite = corners[oppositeOf(position)];
    opposite->setHandleRect(cornerOf(current, oppositeOf(position)));

    // With current (0, 0, 100, 50) and TOP_LEFT dragged to (10, 5), o is (100, 50) and the result
    // is (10, 5, 90, 45). Dragged past the corner to (130, 60), it is (130, 60, -30, -10). Its
    // bottom-right is still (100, 50), so the next step finds the same fixed corner; normalizing
    // would lose it.
    const QPointF d = dragged->centreIn(owner);
    const QPointF o = opposite->centreIn(owner);
    switch (position) {
    case TOP_LEFT: return QRectF(d.x(), d.y(), o.x() - d.x(), o.y() - d.y());
    case TOP_RIGHT: return QRectF(o.x(), d.y(), d.x() - o.x(), o.y() - d.y());
    case BOTTOM_RIGHT: return QRectF(o.x(), o.y(), d.x() - o.x(), d.y() - o.y());
    default: return QRectF(d.x(), o.y(), o.x() - d.x(), d.y() - o.y());
    }
}

// The skipped handle is the one being dragged. The base handling derives its position from where
// the drag began, so moving its rectangle as well would count the offset twice.
void AnnotationHandle::placeOnCorners(const Corners& corners, const QRectF& r, int skipPosition)
{
    for (int position = TOP_LEFT; position <= BOTTOM_LEFT; ++position) {
        if (position == skipPosition || !corners[position])
            continue;
        corners[position]->setHandleRect(cornerOf(r, position));
    }
}

QRectF AnnotationHandle::boundingRect() const
{
    // Gives (4 + 80) * 0.5 = 42 on each side, so the 8 by 8 square reports 92 by 92.
    const qreal extra = (pen().widthF() + kBoundsExtra) * 0.5;
    return rect().normalized().adjusted(-extra, -extra, extra, extra);
}

void AnnotationHandle::paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
                             QWidget* /*widget*/)
{
    painter->setClipRect(option->exposedRect);
    painter->setPen(pen());
    // Uses the constant and not the item's brush, so setBrush alone does not change the look.
    painter->setBrush(QBrush(kFillColor));
    painter->drawRect(rect());
}

void AnnotationHandle::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    setCursor(Qt::SizeFDiagCursor);
    QGraphicsRectItem::hoverEnterEvent(event);
}

void AnnotationHandle::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    setCursor(Qt::CrossCursor);
    QGraphicsRectItem::hoverLeaveEvent(event);
}

void AnnotationHandle::mousePressEvent(QGraphicsSceneMouseEvent* /*event*/)
{
    // The event stays accepted without the base handling: the handle grabs the mouse
    // for the drag and nothing gets selected.
    fixedLineDebug(95, "AnnotationHandle::", "mousePressEvent") << m_position;
    m_dragging = true;
    // A state other than HandlesHidden keeps the handles visible when the owner repaints during
    // the drag.
    setOwnerState(HandleDragged);
}

void AnnotationHandle::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // Runs before the base call moves the handle, so the owner sees the position left by the
    // previous move event. The update in mouseReleaseEvent makes up for that last step.
    if (m_dragging)
        posChange();
    QGraphicsRectItem::mouseMoveEvent(event);
}

void AnnotationHandle::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    fixedLineDebug(124, "AnnotationHandle::", "mouseReleaseEvent") << m_position;
    // A reset() during the drag clears the flag, and then the release leaves the owner alone.
    if (m_dragging) {
        m_dragging = false;
        forEachOwner([this](auto* owner) {
            owner->setSelected(true);
            updateOwnerPosition(owner, m_position);
        });
    }
    QGraphicsRectItem::mouseReleaseEvent(event);
}
