/*
 * Overloads PrintTo in the namespace of each printed type, where GoogleTest finds it by
 * argument-dependent lookup.
 */
#pragma once

// Readable failure messages for the Qt values the tests compare.
#include "screenshot/widgets/SnapRect.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <ostream>

// Opens Qt's namespace if Qt was built with one, and is empty otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    // A null QString equals an empty one, so only the printed form tells them apart.
    if (s.isNull())
        *os << "<null>";
    else
        *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << "QRect(" << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << ")";
}

inline void PrintTo(const QPoint& p, std::ostream* os)
{
    *os << "QPoint(" << p.x() << "," << p.y() << ")";
}
QT_END_NAMESPACE

inline void PrintTo(const SnapRect& s, std::ostream* os)
{
    PrintTo(s.rect, os);
    *os << " ";
    PrintTo(s.name, os);
}
