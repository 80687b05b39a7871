#include "screenshot/widgets/annotations/AnnotationLook.h"

#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsItem>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>

#include <memory>

namespace {

constexpr qreal kTinyStrokeWidth = 1e-8;

}  // namespace

namespace AnnotationLook {

QColor emphasised(const QColor& color, bool hoveredOrSelected)
{
    return hoveredOrSelected ? color.darker(kHoverDarkerFactor) : color;
}

QGraphicsDropShadowEffect* addDropShadow(QGraphicsItem* item)
{
    auto shadow = std::make_unique<QGraphicsDropShadowEffect>();
    styleShadow(shadow.get());
    QGraphicsDropShadowEffect* result = shadow.get();
    item->setGraphicsEffect(shadow.release());  // the item owns its effect
    return result;
}

void styleShadow(QGraphicsDropShadowEffect* shadow)
{
    shadow->setBlurRadius(kShadowBlurRadius);
    shadow->setOffset(kShadowOffset, kShadowOffset);
}

QPainterPath strokeArea(const QPainterPath& path, const QPen& pen)
{
    QPainterPathStroker stroker;
    stroker.setCapStyle(pen.capStyle());
    stroker.setWidth(pen.widthF() > 0.0 ? pen.widthF() : kTinyStrokeWidth);
    stroker.setJoinStyle(pen.joinStyle());
    stroker.setMiterLimit(pen.miterLimit());
    return stroker.createStroke(path);
}

}  // namespace AnnotationLook
