#pragma once

#include <QColor>
#include <QString>

// The selected annotation colour as the setting "screenshot_selectedcolor" stores it:
// the text "r,g,b" in decimal.
namespace AnnotationColor {

// Splits the text at "," (empty fields kept) and reads the first three fields as red,
// green and blue. A missing or unreadable field counts as 0, later fields are ignored.
// Components outside 0 to 255 are clamped, so a hand-edited value never turns into an
// invalid colour (which would paint black). Alpha is always 255.
QColor fromSettingText(const QString& text);

// The colour of the setting "screenshot_selectedcolor", or `fallback` while it is empty.
QColor selectedColor(const QColor& fallback);

}  // namespace AnnotationColor
