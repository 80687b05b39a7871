#include "screenshot/widgets/UserMessageBox.h"

#include "screenshot/widgets/WidgetResources.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>

namespace {

// The icon beside the text, at the size of the standard message box icons.
constexpr int kIconSize = 48;

}  // namespace

void UserMessageBox::show(const QString& text)
{
    QMessageBox box;
    box.setWindowIcon(productIcon());
    // Without a window manager the window icon is never seen; the box shows it as well.
    box.setIconPixmap(
        QPixmap(QString::fromLatin1(kProductIconPath))
            .scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // QMessageBox::setWindowModality sets the window flags anew, so the flags come after.
    box.setWindowModality(Qt::ApplicationModal);
    // The program's own windows stay on top of everything; the box must not fall behind them.
    box.setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    box.setWindowTitle(QCoreApplication::translate("UserMessageBox", kTitle));
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}
