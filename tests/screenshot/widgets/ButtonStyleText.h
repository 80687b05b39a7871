#pragma once

#include <QString>

// The style sheet of a bar button showing the image at `path`, written out as the
// bars' contract gives it (not built by the bars' own code).
inline QString expectedButtonStyle(const QString& path)
{
    return QStringLiteral("background-image    : url( ") + path +
           QStringLiteral(
               ");background-position : center center;background-repeat   : no-repeat;"
               "background-color    : transparent;border-width        : 0;"
               "margin              : 0 0px 0 0px;height              : 32px;width               : 26px;");
}
