#include "screenshot/editor/PngSaveDialog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace {

QString pngSuffix()
{
    return QLatin1Char('.') + QLatin1String(PngSaveDialog::kSuffix);
}

}  // namespace

PngSaveDialog::PngSaveDialog(QWidget* parent, const QString& caption, const QString& folder,
                             const QString& filter)
    : QFileDialog(parent, caption, folder, filter)
{
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    // Adds ".png" to a name without any suffix before the dialog checks for an existing
    // file; accept() covers names with another suffix.
    setDefaultSuffix(QLatin1String(kSuffix));
    setWindowModality(Qt::WindowModal);
}

QString PngSaveDialog::withPngSuffix(const QString& path)
{
    return path.endsWith(pngSuffix()) ? path : path + pngSuffix();
}

QString PngSaveDialog::getSaveFileName(QWidget* parent, const QString& caption,
                                       const QString& folder, const QString& filter)
{
    PngSaveDialog dialog(parent, caption, folder, filter);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QString chosen = dialog.selectedFiles().value(0);
    return chosen.isEmpty() ? chosen : withPngSuffix(chosen);
}

void PngSaveDialog::accept()
{
    const QStringList files = selectedFiles();
    if (files.size() != 1) {
        QFileDialog::accept();
        return;
    }
    const QString& file = files.first();
    const QString target = withPngSuffix(file);
    // A symbolic link whose target is gone takes the name as much as a file does, though
    // the dialog's own question sees nothing there.
    const QFileInfo existing(target);
    const bool danglingLink = existing.isSymLink() && !existing.exists();
    // A folder's name opens the folder; a name ending in ".png" is the dialog's own case.
    if ((file.endsWith(pngSuffix()) && !danglingLink) || QFileInfo(file).isDir()) {
        QFileDialog::accept();
        return;
    }
    // "x.PNG" is written as "x.PNG.png": the question is about that file, asked as the
    // dialog itself asks it.
    if (existing.exists() || danglingLink) {
        const QString question =
            QCoreApplication::translate("QFileDialog",
                                        "%1 already exists.\nDo you want to replace it?")
                .arg(QFileInfo(target).fileName());
        if (QMessageBox::warning(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) != QMessageBox::Yes)
            return;
    }
    QDialog::accept();
}
