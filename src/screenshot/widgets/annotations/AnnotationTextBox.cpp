#include "screenshot/widgets/annotations/AnnotationTextBox.h"

#include "screenshot/widgets/annotations/AnnotationLook.h"
#include "screenshot/widgets/annotations/AnnotationText.h"

#include <QBrush>
#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPen>
#include <QStyleOptionGraphicsItem>

namespace {

const QColor kBackgroundColor(238, 232, 170, 255);
const QColor kInitialPenColor(255, 0, 0, 255);

QPen boxPen(const QColor& color)
{
    return QPen(QBrush(color), AnnotationTextBox::kPenWidth, Qt::SolidLine, Qt::RoundCap,
                Qt::RoundJoin);
}

}  // namespace

AnnotationTextBox::AnnotationTextBox(QGraphicsItem* parent)
    : QGraphicsRectItem(parent), m_text(new AnnotationText(this)),
      m_backgroundColor(kBackgroundColor)
{
    setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);

    setPen(boxPen(kInitialPenColor));
    m_shadow = AnnotationLook::addDropShadow(this);

    m_text->setTextInteractionFlags(Qt::TextEditorInteraction);
    m_text->setDefaultTextColor(Qt::black);
    m_text->setPos(0, 0);
    fitToText();
}

void AnnotationTextBox::fitToText()
{
    const QRectF b = m_text->boundingRect();
    const qreal left = b.x() - kMargin;
    const qreal top = b.y() - kMargin;
    setRect(QRectF(left, top, (b.x() + b.width() + kMargin) - left,
                   (b.y() + b.height() + kMargin) - top));
}

void AnnotationTextBox::setColor(const QColor& color)
{
    m_boxColor = color;
    updatePen();
}

void AnnotationTextBox::updatePen()
{
    m_text->setColor(m_boxColor);
    m_text->update();
    m_text->setFocus(Qt::OtherFocusReason);
    setPen(boxPen(m_boxColor));
}

QRectF AnnotationTextBox::boundingRect() const
{
    const qreal half = pen().widthF() / 2;
    return rect().normalized().adjusted(-half, -half, half, half);
}

void AnnotationTextBox::paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
                              QWidget* /*widget*/)
{
    painter->setClipRect(option->exposedRect);
    // The box follows its text from the next repaint after each edit.
    fitToText();

    const bool emphasised = m_hovered || isSelected();
    QPen p = pen();
    p.setColor(AnnotationLook::emphasised(p.color(), emphasised));
    painter->setPen(p);
    painter->setBrush(QBrush(AnnotationLook::emphasised(m_backgroundColor, emphasised)));
    painter->drawRect(rect());
}

void AnnotationTextBox::hoverEnterEvent(QGraphicsSceneHoverEvent* /*event*/)
{
    m_hovered = true;
    update();
    setCursor(Qt::OpenHandCursor);
}

void AnnotationTextBox::hoverLeaveEvent(QGraphicsSceneHoverEvent* /*event*/)
{
    m_hovered = false;
    update();
    setCursor(Qt::CrossCursor);
}

void AnnotationTextBox::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // No base handling: the box is selected at the release when it did not move.
    event->accept();
    setCursor(Qt::ClosedHandCursor);
}

void AnnotationTextBox::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    setCursor(Qt::OpenHandCursor);
    QGraphicsRectItem::mouseReleaseEvent(event);
}
