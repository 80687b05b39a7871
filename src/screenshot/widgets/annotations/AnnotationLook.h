#pragma once

#include "screenshot/widgets/annotations/AnnotationHandle.h"

#include <QtGlobal>

class QColor;
class QGraphicsDropShadowEffect;
class QGraphicsItem;
class QPainterPath;
class QPen;

// The look the annotation items share: the darker colours of a hovered or selected item,
// the drop shadow under arrows, frames and text boxes, the outline used as an item's
// shape, and the handles shown by the handle-visibility state.
namespace AnnotationLook {

// QColor::darker's factor for an item under the pointer or selected.
constexpr int kHoverDarkerFactor = 130;
// The drop shadow's blur radius and its offset to the right and down.
constexpr qreal kShadowBlurRadius = 5.0;
constexpr qreal kShadowOffset = 4.0;

// `color` as it is drawn: darker while the item is hovered or selected.
QColor emphasised(const QColor& color, bool hoveredOrSelected);

// Gives `item` a new drop shadow, which the item owns from then on, and returns it.
QGraphicsDropShadowEffect* addDropShadow(QGraphicsItem* item);
// Sets the shadow's radius and offset.
void styleShadow(QGraphicsDropShadowEffect* shadow);

// The area `pen` covers when it strokes `path`: its cap, join, miter limit and width
// (a hairline of no width still gives an area).
QPainterPath strokeArea(const QPainterPath& path, const QPen& pen);

// The end of every paint of an item with handles: shows or hides them by its state.
template <typename Item>
void showHandlesByState(Item& item, qint32 state)
{
    if (state == AnnotationHandle::HandlesHidden)
        item.hideHandles();
    else
        item.showHandles();
}

}  // namespace AnnotationLook
