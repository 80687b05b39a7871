#include "screenshot/widgets/WidgetResources.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE must be used outside of any namespace.
void initWidgetResources()
{
    Q_INIT_RESOURCE(resources);
}
