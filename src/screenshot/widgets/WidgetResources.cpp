#include "screenshot/widgets/WidgetResources.h"

#include <QtCore/qglobal.h>
#include <QPixmap>
#include <QString>

const char kProductIconPath[] = ":/images/Resources/tq_flame_icon.png";

// Q_INIT_RESOURCE must be used outside of any namespace.
void initWidgetResources()
{
    Q_INIT_RESOURCE(resources);
}

QIcon productIcon()
{
    initWidgetResources();
    return QIcon(QPixmap(QString::fromLatin1(kProductIconPath)));
}
