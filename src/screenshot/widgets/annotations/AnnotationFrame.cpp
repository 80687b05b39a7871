#include "screenshot/widgets/annotations/AnnotationFrame.h"

#include "screenshot/widgets/annotations/AnnotationColor.h"
#include "screenshot/widgets/annotations/AnnotationLook.h"
#include "screenshot/widgets/annotations/AnnotationTrace.h"

#include <QBrush>
#include <QCursor>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPen>
#include <QStyleOptionGraphicsItem>

namespace {

// Room around the rectangle for the pen and the shadow.
constexpr qreal kBoundsExtra = 40.0;

}  // namespace

AnnotationFrame::AnnotationFrame(AnnotationHandle* topLeft, AnnotationHandle* topRight,
                                 AnnotationHandle* bottomRight, AnnotationHandle* bottomLeft,
                                 QGraphicsItem* parent)
    : QGraphicsRectItem(parent), m_outlineColor(QStringLiteral("red")),
      m_fillColor(QStringLiteral("transparent"))
{
    setFlags(ItemIsSelectable | ItemIsMovable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);

    m_shadow = AnnotationLook::addDropShadow(this);
    initialise();

    m_handles = {topLeft, topRight, bottomRight, bottomLeft};
    AnnotationHandle::adoptAll(m_handles, this);

    // Not applied yet: the scene applies pen and brush right after construction.
    m_outlineColor = AnnotationColor::selectedColor(QColor(QStringLiteral("red")));
}

void AnnotationFrame::initialise()
{
    m_hovered = false;
    m_state = AnnotationHandle::HandlesHidden;
    AnnotationLook::styleShadow(m_shadow);
    updatePenAndBrush();
    m_margin = pen().widthF() + kBoundsExtra;
}

void AnnotationFrame::reset()
{
    m_handles.fill(nullptr);
    initialise();
}

void AnnotationFrame::setColor(const QColor& color)
{
    m_color = color;
    if (isSelected())
        updatePenAndBrush();
}

void AnnotationFrame::updatePenAndBrush()
{
    if (m_fill)
        m_fillColor = m_color;
    if (m_frame)
        m_outlineColor = m_color;
    setBrush(QBrush(m_fillColor));
    setPen(QPen(QBrush(m_outlineColor), kPenWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void AnnotationFrame::showHandles()
{
    AnnotationHandle::setAllVisible(m_handles, true);
}

void AnnotationFrame::hideHandles()
{
    AnnotationHandle::setAllVisible(m_handles, false);
}

void AnnotationFrame::updatePosition(int position)
{
    fixedLineDebug(228, "AnnotationFrame::", "updatePosition");
    prepareGeometryChange();
    const std::optional<QRectF> resized =
        AnnotationHandle::cornerDragRect(m_handles, position, this, rect());
    if (!resized)
        return;
    setRect(*resized);
    m_shadow->setEnabled(true);
    setSelected(false);
    update();
    // The dragged handle stays where the pointer put it.
    AnnotationHandle::placeOnCorners(m_handles, rect(), position);
}

QRectF AnnotationFrame::boundingRect() const
{
    return rect().normalized().adjusted(-m_margin, -m_margin, m_margin, m_margin);
}

QPainterPath AnnotationFrame::shape() const
{
    // Only the outline: a press inside the frame reaches whatever lies below it.
    const QRectF r = rect();
    QPainterPath outline;
    outline.moveTo(r.topLeft());
    outline.lineTo(r.topRight());
    outline.lineTo(r.bottomRight());
    outline.lineTo(r.bottomLeft());
    outline.closeSubpath();

    return AnnotationLook::strokeArea(outline, pen());
}

void AnnotationFrame::paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
                            QWidget* /*widget*/)
{
    painter->setClipRect(option->exposedRect);
    fixedLineDebug(390, "AnnotationFrame::", "paint");

    const bool emphasised = m_hovered || isSelected();
    QPen p = pen();
    p.setColor(AnnotationLook::emphasised(p.color(), emphasised));
    painter->setBrush(QBrush(AnnotationLook::emphasised(brush().color(), emphasised)));
    painter->setPen(p);
    painter->drawRect(rect());

    AnnotationLook::showHandlesByState(*this, m_state);
}

void AnnotationFrame::hoverEnterEvent(QGraphicsSceneHoverEvent* /*event*/)
{
    fixedLineDebug(349, "AnnotationFrame::", "hoverEnterEvent");
    m_hovered = true;
    update();
    setCursor(Qt::OpenHandCursor);
}

void AnnotationFrame::hoverLeaveEvent(QGraphicsSceneHoverEvent* /*event*/)
{
    fixedLineDebug(358, "AnnotationFrame::", "hoverLeaveEvent");
    m_hovered = false;
    update();
    setCursor(Qt::CrossCursor);
}

void AnnotationFrame::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    fixedLineDebug(367, "AnnotationFrame::", "mousePressEvent");
    m_state = AnnotationHandle::ItemPressed;
    event->accept();
    setCursor(Qt::ClosedHandCursor);
    QGraphicsRectItem::mousePressEvent(event);
}

void AnnotationFrame::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    fixedLineDebug(378, "AnnotationFrame::", "mouseReleaseEvent");
    event->accept();
    setCursor(Qt::OpenHandCursor);
    QGraphicsRectItem::mouseReleaseEvent(event);
}
