#include "screenshot/editor/EditingWindowMessage.h"

#include "screenshot/widgets/WidgetResources.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMessageBox>

namespace EditingWindowMessage {

const char kTitle[] = "Brindle Zovodev";

QString translate(const char* text)
{
    return QCoreApplication::translate("SelectionWindowWidget", text);
}

void show(const char* title, const QString& text)
{
    QMessageBox box;
    box.setWindowIcon(productIcon());
    // Modality first: QMessageBox sets its own window flags when it changes.
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    box.setWindowTitle(translate(title));
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

}  // namespace EditingWindowMessage
