#include "screenshot/widgets/AnnotationFrame.h"

#include "screenshot/widgets/AnnotationColor.h"

#include <QBrush>
#include <QCursor>
#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPen>
#include <QStyleOptionGraphicsItem>

#include <memory>

namespace {

// Room around the rectangle for the pen and the shadow.
constexpr qreal BoundsExtra = 40.0;
constexpr qreal TinyStrokeWidth = 1e-8;
constexpr int HoverDarkerFactor = 130;

}  // namespace

AnnotationFrame::AnnotationFrame(AnnotationHandle* topLeft, AnnotationHandle* topRight,
                                 AnnotationHandle* bottomRight, AnnotationHandle* bottomLeft,
                                 QGraphicsItem* parent)
    : QGraphicsRectItem(parent), m_outlineColor(QStringLiteral("red")),
      m_fillColor(QStringLiteral("transparent"))
{
    setFlags(ItemIsSelectable | ItemIsMovable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);

    auto shadow = std::make_unique<QGraphicsDropShadowEffect>();
    m_shadow = shadow.get();
    setGraphicsEffect(shadow.release());  // the item owns its effect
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
    m_shadow->setBlurRadius(ShadowBlurRadius);
    m_shadow->setOffset(ShadowOffset, ShadowOffset);
    updatePenAndBrush();
    m_margin = pen().widthF() + BoundsExtra;
}

void AnnotationFrame::reset()
{
    // Drops the pointers without deleting the handles.
    m_handles.fill(nullptr);
    initialise();
}

// While the frame is not selected the colour is just stored, and shows after the next
// updatePenAndBrush.
void AnnotationFrame::setColor(const QColor& color)
{
    m_color = color;
    if (isSelected())
        updatePenAndBrush();
}

// A part whose flag is off keeps its earlier colour. With m_frame on and m_fill off, a new m_color
// recolours the outline and leaves the fill as it was.
void AnnotationFrame::updatePenAndBrush()
{
    if (m_fill)
        m_fillColor = m_color;
    if (m_frame)
        m_outlineColor = m_color;
    setBrush(QBrush(m_fillColor));
    setPen(QPen(QBrush(m_outlineColor), PenWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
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
    qDebug() << "line: " << 228 << "AnnotationFrame::" << "updatePosition";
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
    // Normalised first, because with a negative width or height the margins would shrink the area
    // instead of widening it.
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

    const QPen p = pen();
    QPainterPathStroker stroker;
    stroker.setCapStyle(p.capStyle());
    stroker.setWidth(p.widthF() > 0.0 ? p.widthF() : TinyStrokeWidth);
    stroker.setJoinStyle(p.joinStyle());
    stroker.setMiterLimit(p.miterLimit());
    return stroker.createStroke(outline);
}

void AnnotationFrame::paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
                            QWidget* /*widget*/)
{
    painter->setClipRect(option->exposedRect);
    qDebug() << "line: " << 390 << "AnnotationFrame::" << "paint";

    QPen p = pen();
    QColor penColor = p.color();
    QColor brushColor = brush().color();
    if (m_hovered || isSelected()) {
        penColor = penColor.darker(HoverDarkerFactor);
        brushColor = brushColor.darker(HoverDarkerFactor);
    }
    painter->setBrush(QBrush(brushColor));
    p.setColor(penColor);
    painter->setPen(p);
    painter->drawRect(rect());

    if (m_state == AnnotationHandle::HandlesHidden)
        hideHandles();
    else
        showHandles();
}

void AnnotationFrame::hoverEnterEvent(QGraphicsSceneHoverEvent* /*event*/)
{
    qDebug() << "line: " << 349 << "AnnotationFrame::" << "hoverEnterEvent";
    m_hovered = true;
    update();
    setCursor(Qt::OpenHandCursor);
}

void AnnotationFrame::hoverLeaveEvent(QGraphicsSceneHoverEvent* /*event*/)
{
    qDebug() << "line: " << 358 << "AnnotationFrame::" << "hoverLeaveEvent";
    m_hovered = false;
    update();
    setCursor(Qt::CrossCursor);
}

void AnnotationFrame::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    qDebug() << "line: " << 367 << "AnnotationFrame::" << "mousePressEvent";
    m_state = AnnotationHandle::ItemPressed;
    event->accept();
    setCursor(Qt::ClosedHandCursor);
    QGraphicsRectItem::mousePressEvent(event);
}

void AnnotationFrame::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    qDebug() << "line: " << 378 << "AnnotationFrame::" << "mouseReleaseEvent";
    event->accept();
    setCursor(Qt::OpenHandCursor);
    QGraphicsRectItem::mouseReleaseEvent(event);
}
