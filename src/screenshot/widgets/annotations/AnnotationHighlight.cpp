/*
 * Draws a translucent rectangle that can be moved as a whole or resized by its corner handles.
 * Presses on the item and on its handles change a shared state value, and paint turns that value
 * into handle visibility, so a state change shows up at the next repaint. Corner drags arrive
 * through updatePosition, which takes the new rectangle from AnnotationHandle and realigns the
 * other handles.
 */
#include "screenshot/widgets/annotations/AnnotationHighlight.h"

#include "screenshot/widgets/annotations/AnnotationLook.h"

#include <QBrush>
#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPen>
#include <QStyleOptionGraphicsItem>

namespace {

// Room around the rectangle so that a moving highlight never leaves trails.
constexpr qreal kBoundsExtra = 40.0;

}  // namespace

AnnotationHighlight::AnnotationHighlight(AnnotationHandle* topLeft, AnnotationHandle* topRight,
                                         AnnotationHandle* bottomRight,
                                         AnnotationHandle* bottomLeft, QGraphicsItem* parent)
    : QGraphicsRectItem(parent), m_margin(kBoundsExtra)
{
    setFlags(ItemIsSelectable | ItemIsMovable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);
    // The order must match the position codes 0 to 3, because AnnotationHandle indexes this array
    // by code. Null entries are accepted.
    m_handles = {topLeft, topRight, bottomRight, bottomLeft};
    AnnotationHandle::adoptAll(m_handles, this);
}

// Forgets the handles without detaching them: they remain child items. Rectangle, colour, brush
// and pen are kept.
void AnnotationHighlight::reset()
{
    m_hovered = false;
    m_handles.fill(nullptr);
    m_state = AnnotationHandle::HandlesHidden;
}

// The points may come in any order: (50, 40) then (10, 20) gives a width of -40 and a height of
// -20, which boundingRect normalizes.
void AnnotationHighlight::setCorners(const QPointF& first, const QPointF& second)
{
    setRect(QRectF(first, second));
    setSelected(false);
}

void AnnotationHighlight::setColor(const QColor& color)
{
    m_color = color;
    if (isSelected())
        updateBrush();
}

void AnnotationHighlight::updateBrush()
{
    setBrush(QBrush(m_color));
    update();
    setPen(QPen(QBrush(m_color), 0.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // Must come before m_margin changes, since boundingRect depends on it and the scene has to
    // learn of the old area first. With the pen width 0 the margin comes out as 40.
    prepareGeometryChange();
    m_margin = pen().widthF() + kBoundsExtra;
}

void AnnotationHighlight::showHandles()
{
    AnnotationHandle::setAllVisible(m_handles, true);
}

void AnnotationHighlight::hideHandles()
{
    AnnotationHandle::setAllVisible(m_handles, false);
}

// Without a usable corner code or a full set of handles, the rectangle and selection stay
// unchanged.
void AnnotationHighlight::updatePosition(int position)
{
    prepareGeometryChange();
    const std::optional<QRectF> resized =
        AnnotationHandle::cornerDragRect(m_handles, position, this, rect());
    if (!resized)
        return;
    setRect(*resized);
    // The base move handling of the dragged handle also moves selected items, so a highlight left
    // selected would travel with the pointer instead of being resized.
    setSelected(false);
    update();
    // The dragged handle stays where the pointer put it.
    AnnotationHandle::placeOnCorners(m_handles, rect(), position);
}

// For (50, 40, -40, -20) and margin 40, normalizing gives (10, 20, 40, 20) and the result is (-30,
// -20, 120, 100).
QRectF AnnotationHighlight::boundingRect() const
{
    return rect().normalized().adjusted(-m_margin, -m_margin, m_margin, m_margin);
}

void AnnotationHighlight::paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
                                QWidget* /*widget*/)
{
    painter->setClipRect(option->exposedRect);
    const bool emphasised = m_hovered || isSelected();
    // Emphasis goes into a copy, so the stored pen and brush keep the plain colour.
    QPen p = pen();
    p.setColor(AnnotationLook::emphasised(p.color(), emphasised));
    painter->setPen(p);
    painter->setBrush(QBrush(AnnotationLook::emphasised(brush().color(), emphasised)));
    // Replaces the painter's opacity rather than multiplying it, so an opacity set on the item
    // does not affect the rectangle.
    painter->setOpacity(kOpacity);
    painter->drawRect(rect());

    AnnotationLook::showHandlesByState(*this, m_state);
}

void AnnotationHighlight::hoverEnterEvent(QGraphicsSceneHoverEvent* /*event*/)
{
    m_hovered = true;
    update();
    setCursor(Qt::OpenHandCursor);
}

void AnnotationHighlight::hoverLeaveEvent(QGraphicsSceneHoverEvent* /*event*/)
{
    m_hovered = false;
    update();
    setCursor(Qt::CrossCursor);
}

void AnnotationHighlight::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Leaving HandlesHidden brings the handles up at the next paint; the base call below handles
    // selection and prepares the move.
    m_state = AnnotationHandle::ItemPressed;
    event->accept();
    setCursor(Qt::ClosedHandCursor);
    QGraphicsRectItem::mousePressEvent(event);
}

void AnnotationHighlight::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    setCursor(Qt::OpenHandCursor);
    QGraphicsRectItem::mouseReleaseEvent(event);
}
