#pragma once

#include <QRect>
#include <QString>

// One entry of the window snap list: a rectangle and its name, the window's title (a null
// string when it has none), "screen" for a whole monitor, or "zovodev" for the fallback
// of WindowGeometry::rectUnderPoint.
struct SnapRect {
    QRect rect;
    QString name;

    SnapRect() = default;
    SnapRect(const QRect& rect, const QString& name) : rect(rect), name(name) {}

    bool operator==(const SnapRect& other) const
    {
        return rect == other.rect && name == other.name;
    }
    bool operator!=(const SnapRect& other) const { return !(*this == other); }
};
