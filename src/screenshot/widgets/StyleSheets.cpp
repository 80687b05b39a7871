#include "screenshot/widgets/StyleSheets.h"

#include "common/utils/OsUtility.h"
#include "screenshot/widgets/WidgetResources.h"

#include <QDebug>
#include <QFile>
#include <QTextStream>

QString StyleSheets::get(const QString& name)
{
    // The sheets name bundled images; the bundle is there before a widget applies one.
    initWidgetResources();
    const QString relativePath = QStringLiteral("styles/") + name + QStringLiteral(".css");
    // Settings are UTF-8 in the program, so the folder may hold any character.
    const QString fullPath =
        QString::fromStdString(OsUtility::GetResourcePath(relativePath.toStdString()));
    QFile file(fullPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "StyleSheets::get: Unable to open:" << fullPath;
        return QString();
    }
    QTextStream stream(&file);
    return stream.readAll();
}
