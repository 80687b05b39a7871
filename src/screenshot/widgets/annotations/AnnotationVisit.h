#pragma once

#include <QGraphicsItem>

// Calls `f` with `item` cast to the first of `Items` that it is (by qgraphicsitem_cast,
// so by its type code) and returns true; returns false, without calling `f`, when it is
// none of them. `f` takes a pointer to each of `Items`, e.g. a generic lambda:
//     visitAs<AnnotationArrow, AnnotationFrame>(item, [&](auto* annotation) { ... });
template <typename... Items, typename F>
bool visitAs(QGraphicsItem* item, F&& f)
{
    const auto visitOne = [&](auto* typed) {
        if (!typed)
            return false;
        f(typed);
        return true;
    };
    return (visitOne(qgraphicsitem_cast<Items*>(item)) || ...);
}
