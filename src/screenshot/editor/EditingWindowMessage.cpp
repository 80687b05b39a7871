#include "screenshot/editor/EditingWindowMessage.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>

namespace EditingWindowMessage {

const char kIconPath[] = ":/images/Resources/tq_flame_icon.png";
const char kTitle[] = "Brindle Zovodev";

QIcon icon()
{
    return QIcon(QPixmap(QString::fromLatin1(kIconPath)));
}

QString translate(const char* text)
{
    return QCoreApplication::translate("SelectionWindowWidget", text);
}

void show(const char* title, const QString& text)
{
    QMessageBox box;
    box.setWindowIcon(icon());
    // Modality first: QMessageBox sets its own window flags when it changes.
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    box.setWindowTitle(translate(title));
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

}  // namespace EditingWindowMessage
