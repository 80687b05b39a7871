#include "screenshot/widgets/annotations/AnnotationBlur.h"

#include <QCursor>
#include <QGraphicsBlurEffect>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <memory>

AnnotationBlur::AnnotationBlur(QGraphicsItem* parent)
    : QGraphicsItem(parent), m_image(kInitialImageSide, kInitialImageSide, QImage::Format_Mono)
{
    setFlags(QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);
    auto blur = std::make_unique<QGraphicsBlurEffect>();
    blur->setBlurHints(QGraphicsBlurEffect::PerformanceHint);
    blur->setBlurRadius(kBlurRadius);
    m_blur = blur.get();
    // The item takes ownership of its effect and deletes it with itself.
    setGraphicsEffect(blur.release());
}

AnnotationBlur::~AnnotationBlur() = default;

void AnnotationBlur::setImage(const QImage& image)
{
    m_image = image.copy();
}

QRectF AnnotationBlur::boundingRect() const
{
    return QRectF(0, 0, 0, 0);
}

void AnnotationBlur::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    painter->setClipRect(option->exposedRect);
}

void AnnotationBlur::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    m_hovered = true;
    update();
    setCursor(Qt::OpenHandCursor);
}

void AnnotationBlur::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    m_hovered = false;
    update();
    setCursor(Qt::CrossCursor);
}

void AnnotationBlur::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    setCursor(Qt::ClosedHandCursor);
    QGraphicsItem::mousePressEvent(event);
}

void AnnotationBlur::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    QGraphicsItem::mouseMoveEvent(event);
}

void AnnotationBlur::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    setCursor(Qt::OpenHandCursor);
    QGraphicsItem::mouseReleaseEvent(event);
}
