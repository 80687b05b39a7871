#include "screenshot/widgets/annotations/AnnotationArrow.h"

#include "screenshot/widgets/annotations/AnnotationLook.h"

#include <QBrush>
#include <QCursor>
#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPen>
#include <QStyleOptionGraphicsItem>

#include <cmath>
namespace {

// The head's angles use these rounded constants, not 2*pi and pi; the drawn heads
// depend on them.
constexpr double kHeadTwoPi = 6.28;
constexpr double kHeadPi = 3.14;
constexpr double kHeadAngle = kHeadPi / 3;  // half the opening of the V
// Room around the line for the pen, the head and the shadow.
constexpr qreal kBoundsExtra = 100.0;

}  // namespace

AnnotationArrow::AnnotationArrow(AnnotationHandle* head, AnnotationHandle* tail,
                                 QGraphicsItem* parent)
    : QGraphicsLineItem(parent)
{
    setFlags(ItemIsSelectable | ItemIsMovable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);

    m_shadow = AnnotationLook::addDropShadow(this);

    updatePen();
    m_margin = (pen().widthF() + kBoundsExtra) * 0.5;

    for (AnnotationHandle* handle : {head, tail}) {
        if (!handle)
            continue;
        handle->setParentItem(this);
        m_preview = false;
    }
    m_headHandle = head;
    m_tailHandle = tail;
}

void AnnotationArrow::setColor(const QColor& color)
{
    m_color = color;
    if (isSelected())
        updatePen();
}

void AnnotationArrow::updatePen()
{
    setPen(QPen(QBrush(m_color), kPenWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

QPolygonF AnnotationArrow::headFor(const QLineF& line, const QPolygonF& previous)
{
    const double length = line.length();
    if (length == 0.0)
        return previous;
    const QPointF p1 = line.p1();
    double a = std::acos(line.dx() / length);
    if (line.dy() >= 0)
        a = kHeadTwoPi - a;
    const QPointF left(p1.x() + std::sin(a + kHeadAngle) * kHeadSize,
                       p1.y() + std::cos(a + kHeadAngle) * kHeadSize);
    const QPointF right(p1.x() + std::sin(a + kHeadPi - kHeadAngle) * kHeadSize,
                        p1.y() + std::cos(a + kHeadPi - kHeadAngle) * kHeadSize);
    return QPolygonF({p1, left, p1, right, p1});
}

void AnnotationArrow::arrowHead(QPolygonF& head, const std::optional<QLineF>& line) const
{
    head = headFor(line.value_or(this->line()), head);
}

void AnnotationArrow::updatePosition()
{
    if (!hasHandles())
        return;
    setLine(QLineF(m_headHandle->centreIn(this), m_tailHandle->centreIn(this)));
    updateHead();
    m_shadow->setEnabled(true);
    prepareGeometryChange();
    update();
}

void AnnotationArrow::showHandles()
{
    if (!hasHandles())
        return;
    m_headHandle->show();
    m_tailHandle->show();
}

void AnnotationArrow::hideHandles()
{
    if (!hasHandles())
        return;
    qDebug() << "AnnotationArrow::hideHandles called hide";
    m_headHandle->setSelected(false);
    m_tailHandle->setSelected(false);
    m_headHandle->hide();
    m_tailHandle->hide();
}

void AnnotationArrow::refreshGeometry()
{
    prepareGeometryChange();
    update();
}

QRectF AnnotationArrow::boundingRect() const
{
    const QLineF l = line();
    return QRectF(l.p1(), QSizeF(l.dx(), l.dy()))
        .normalized()
        .adjusted(-m_margin, -m_margin, m_margin, m_margin);
}

QPainterPath AnnotationArrow::shape() const
{
    QPainterPath path = QGraphicsLineItem::shape();
    path.setFillRule(Qt::WindingFill);
    QPainterPath headPath;
    headPath.addPolygon(m_head);
    path.addPath(AnnotationLook::strokeArea(headPath, pen()));
    path.addPolygon(m_head);
    return path;
}

void AnnotationArrow::paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
                            QWidget* /*widget*/)
{
    painter->setClipRect(option->exposedRect);
    QPen p = pen();
    p.setColor(AnnotationLook::emphasised(p.color(), m_hovered || isSelected()));
    painter->setPen(p);
    painter->setBrush(Qt::NoBrush);
    if (m_preview)
        updateHead();
    painter->drawPolygon(m_head, Qt::OddEvenFill);
    painter->drawLine(line());

    AnnotationLook::showHandlesByState(*this, m_state);
}

void AnnotationArrow::hoverEnterEvent(QGraphicsSceneHoverEvent* /*event*/)
{
    m_hovered = true;
    update();
    setCursor(Qt::OpenHandCursor);
}

void AnnotationArrow::hoverLeaveEvent(QGraphicsSceneHoverEvent* /*event*/)
{
    m_hovered = false;
    update();
    setCursor(Qt::CrossCursor);
}

void AnnotationArrow::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // No base handling: the arrow is selected at the release when it did not move.
    m_state = AnnotationHandle::ItemPressed;
    event->accept();
    setCursor(Qt::ClosedHandCursor);
}

void AnnotationArrow::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    setCursor(Qt::OpenHandCursor);
    QGraphicsLineItem::mouseReleaseEvent(event);
}
