#include "screenshot/widgets/annotations/AnnotationColor.h"

#include "common/settings/Settings.h"

#include <QStringList>

#include <algorithm>

namespace AnnotationColor {

namespace {

constexpr qlonglong kMinComponent = 0;
constexpr qlonglong kMaxComponent = 255;

int component(const QStringList& fields, int index)
{
    if (index >= fields.size())
        return 0;
    bool ok = false;
    const qlonglong value = fields.at(index).toLongLong(&ok);
    if (!ok)
        return 0;
    return static_cast<int>(std::clamp(value, kMinComponent, kMaxComponent));
}

}  // namespace

QColor fromSettingText(const QString& text)
{
    const QStringList fields = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    return QColor(component(fields, 0), component(fields, 1), component(fields, 2), 255);
}

QColor selectedColor(const QColor& fallback)
{
    const QString text = QString::fromStdString(Settings().getScreenshotSelectedColor());
    if (text.isEmpty())
        return fallback;
    return fromSettingText(text);
}

}  // namespace AnnotationColor
