// The editing window's outputs: upload into the synchronised folder, save, print, copy,
// and cancel.
#include "screenshot/editor/SelectionWindowWidget.h"

#include "common/settings/Settings.h"
#include "common/utils/ProcessLauncher.h"
#include "screenshot/editor/EditingWindowMessage.h"
#include "screenshot/editor/ScreenshotsFolder.h"
#include "screenshot/image/PngFile.h"
#include "screenshot/widgets/EventLoop.h"
#include "screenshot/widgets/annotations/AnnotationInterface.h"
#include "screenshot/widgets/toolbars/ActionToolbar.h"
#include "screenshot/widgets/toolbars/FileNameRules.h"
#include "screenshot/widgets/toolbars/PopupWindowWidget.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QStyle>

#include <cerrno>

namespace {

const char kInvalidFilenameTitle[] = "Brindle Zovodev - Invalid Filename";
const char kUploadSignature[] = "void SelectionWindowWidget::uploadScreenshot()";
const QString kPngSuffix = QStringLiteral(".png");
const char kFolderOpener[] = "xdg-open";

// A plain file name that stays directly inside the folder it is joined to.
bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// The failure's place and the system's reason, on a line below the user's message:
// "[/home/u/Zovodev/Screenshots/a.png]: No space left on device".
QString withDetail(const char* message, const QString& place, const QString& reason)
{
    const QString text = EditingWindowMessage::translate(message) + QLatin1Char('\n');
    if (place.isEmpty())
        return text + reason;
    return text + QLatin1Char('[') + place + QStringLiteral("]: ") + reason;
}

void showFolderFailure(const QString& folder, const QString& reason)
{
    EditingWindowMessage::show(
        EditingWindowMessage::kTitle,
        withDetail("Can't create Brindle Screenshots folder to upload. Please try again.", folder,
                   reason));
}

void showUploadFailure(const QString& path, const QString& reason)
{
    EditingWindowMessage::show(
        EditingWindowMessage::kTitle,
        withDetail("Failed to upload screenshot file. Please try again.", path, reason));
}

void showNameTaken(const QString& name)
{
    EditingWindowMessage::show(
        EditingWindowMessage::kTitle,
        EditingWindowMessage::translate("A screenshot named [") + name +
            EditingWindowMessage::translate(
                "] already exists in the Screenshots folder. Please choose another name."));
}

}  // namespace

QImage SelectionWindowWidget::renderScreenshot()
{
    qDebug() << "SelectionWindowWidget::renderScreenshot() called";
    setScrollBars(Qt::ScrollBarAlwaysOff);
    qDebug() << "SelectionWindowWidget::renderScreenshot(): m_backgroundImage exists";
    if (!m_currentImage || m_currentImage->isNull())
        return QImage();
    QImage image = m_currentImage->copy();
    // No memory for the copy: nothing to paint on.
    if (image.isNull())
        return image;
    // Annotations are painted over the pixels; a palette image cannot take a painter.
    if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono ||
        image.format() == QImage::Format_MonoLSB)
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    m_scene->render(&painter, QRectF(image.rect()), m_scene->sceneRect(), Qt::KeepAspectRatio);
    painter.end();
    return image;
}

QString SelectionWindowWidget::uploadFolder()
{
    const Settings settings;
    QString folder = QString::fromStdString(settings.getScreenshotFolderLocation());
    if (!folder.isEmpty())
        return folder;

    const QString home = QString::fromStdString(settings.getCloudHomeFolder());
    // Without a synchronised home folder there is no place to upload to: an empty or a
    // relative text would name a folder below the working directory.
    if (home.isEmpty() || QDir::isRelativePath(home)) {
        showFolderFailure(home, home.isEmpty()
                                    ? tr("no synchronised home folder is set")
                                    : tr("the synchronised home folder is not an absolute path"));
        return QString();
    }
    const ScreenshotsFolder::Entered screenshots = ScreenshotsFolder::enterOrMake(home);
    if (screenshots.error != 0) {
        showFolderFailure(screenshots.path, PngFile::reasonText(screenshots.error));
        return QString();
    }
    if (screenshots.made)
        qDebug() << "Screenshot Path Created in myfiles folder: " << screenshots.path;
    settings.setScreenshotFolderLocation(screenshots.path.toStdString());
    folder = QString::fromStdString(settings.getScreenshotFolderLocation());
    // A store that refused the value still leaves the folder just made.
    return folder.isEmpty() ? screenshots.path : folder;
}

void SelectionWindowWidget::uploadScreenshot()
{
    // Once the program is on its way out nothing is written again.
    if (m_leaving)
        return;
    bool done = false;
    try {
        done = uploadSteps();
    } catch (const std::exception& e) {
        m_memoryReserve.release();
        qDebug() << kUploadSignature << " " << e.what();
        EditingWindowMessage::show(EditingWindowMessage::kTitle,
                                   tr("Failed to upload screenshot file. Please try again."));
    } catch (...) {
        m_memoryReserve.release();
        EditingWindowMessage::show(EditingWindowMessage::kTitle,
                                   tr("Failed to upload screenshot file. Please try again."));
    }
    if (done) {
        leave();
        return;
    }
    // Held again for the next failure, as far as memory can be had now.
    m_memoryReserve.refill();
    // The window stays open for another try.
    setScrollBars(Qt::ScrollBarAsNeeded);
}

// A capture that could not be rendered had no memory for its image.
PngFile::Result SelectionWindowWidget::writeRendered(const QImage& rendered, const QString& path,
                                                     const NewFile::Options& options) const
{
    if (rendered.isNull() && m_currentImage && !m_currentImage->isNull())
        return PngFile::Result{ENOMEM, PngFile::reasonText(ENOMEM)};
    return PngFile::write(rendered, path, options);
}

bool SelectionWindowWidget::uploadSteps()
{
    m_scene->hideAllHandles();
    std::fputs("SelectionWindowWidget::uploadScreenshot: Called.\n", stdout);
    std::fflush(stdout);

    const QImage image = renderScreenshot();
    Q_EMIT hideAll();
    const QString name = m_actionToolbar->fileName();

    const QString folder = uploadFolder();
    if (folder.isEmpty())
        return false;
    const QDir dir(folder);
    // The name may hold no folder part: the file lands directly in "Screenshots".
    if (!isPlainFileName(name) ||
        QFileInfo(dir.filePath(name)).absolutePath() != dir.absolutePath()) {
        EditingWindowMessage::show(
            EditingWindowMessage::kTitle,
            tr("Filename [") + name + tr("] is not valid.\n File is not saved!"));
        return false;
    }
    // Refused before anything is written: the synchronisation could not carry the file
    // to every system, or would leave it out as hidden.
    if (!FileNameRules::isSyncable(name)) {
        qDebug() << "SelectionWindowWidget::uploadScreenshot:: file name cannot be synchronised:"
                 << name;
        EditingWindowMessage::show(
            kInvalidFilenameTitle,
            tr("Filename [") + name +
                tr("] cannot be uploaded: a name may not hold \\ / : * ? \" < > | or control "
                   "characters, start with a dot or end in a dot or a blank.\n"
                   " Please choose another name."));
        return false;
    }
    const QString path = dir.filePath(name);
    // The folder is synchronised: a file of that name may be someone's upload, and a
    // symbolic link of that name (dangling or not) may lead anywhere.
    const QFileInfo existing(path);
    if (existing.exists() || existing.isSymLink()) {
        showNameTaken(name);
        return false;
    }
    const PngFile::Result written = writeRendered(image, path, PngFile::kUpload);
    if (written.error == EEXIST) {
        showNameTaken(name);
        return false;
    }
    if (!written.succeeded()) {
        // Nothing new could be had: the message takes its memory from the reserve.
        if (written.error == ENOMEM)
            m_memoryReserve.release();
        qDebug() << "SelectionWindowWidget::uploadScreenshot:: File failed to save." << path
                 << written.reason;
        showUploadFailure(path, written.reason);
        return false;
    }

    Q_EMIT signal_uploadImageComplete(path);
    qDebug() << "SelectionWindowWidget::uploadScreenshot:: filename template:" << path;

    // The folder goes to the opener as one argument of its own, never through a shell;
    // an absolute path cannot be taken for an option.
    const std::string opened = dir.absolutePath().toStdString();
    qDebug() << "Open explorer cmd: " << kFolderOpener << QString::fromStdString(opened);
    if (!ProcessLauncher::startDetached({kFolderOpener, opened}))
        qDebug() << "SelectionWindowWidget::uploadScreenshot:: cannot start" << kFolderOpener;

    qDebug() << "SelectionWindowWidget::uploadScreenshot:: Complete";
    return true;
}

void SelectionWindowWidget::leave()
{
    m_leaving = true;
    // Also while start-up still waits for the hub, before the event loop runs: a quit
    // asked for then would be dropped.
    runInEventLoop([] { QCoreApplication::quit(); });
}

void SelectionWindowWidget::setSaveFileNameProvider(SaveFileNameProvider provider)
{
    m_saveFileNameProvider = std::move(provider);
}

void SelectionWindowWidget::saveScreenshot()
{
    if (m_leaving)
        return;
    setScrollBars(Qt::ScrollBarAlwaysOff);
    m_scene->hideAllHandles();
    qDebug() << "[SCREENSHOT] Preparing to save...";
    // A missing folder would become the dialog's proposed file name ("Pictures", saved as
    // "Pictures.png" in the home folder): the dialog then starts in the home folder.
    const QString pictures = QDir::homePath() + tr("/Pictures");
    const QString folder =
        QDir::toNativeSeparators(QFileInfo(pictures).isDir() ? pictures : QDir::homePath());
    qDebug() << "[SCREENSHOT] Dialog should be open!";
    const QString filter =
        tr("%1 Files (*.%2);;All Files (*)").arg(QStringLiteral("PNG"), QStringLiteral("png"));
    QString path = m_saveFileNameProvider(this, tr("Save File"), folder, filter);
    if (path.isEmpty()) {
        finishSave();
        return;
    }

    const QString name = QFileInfo(path).fileName();
    if (ActionToolbar::containsIllegalCharacters(name)) {
        qDebug() << " contains illegal characters from file " << name;
        EditingWindowMessage::show(
            kInvalidFilenameTitle,
            tr("Filename [") + name + tr("] is not valid.\n File is not saved!"));
        finishSave();
        return;
    }

    qDebug() << "[SCREENSHOT] Filename is not empty!";
    if (!path.endsWith(kPngSuffix))
        path += kPngSuffix;
    qDebug() << "[SCREENSHOT] Saving...";
    // The user has agreed to replace a file of that name; a link there is replaced, not
    // written through.
    const PngFile::Result written = writeRendered(renderScreenshot(), path, PngFile::kSavedCopy);
    if (!written.succeeded()) {
        // The work is not lost: the window stays open for another place.
        qDebug() << "[SCREENSHOT] Save failed:" << path << written.reason;
        EditingWindowMessage::show(EditingWindowMessage::kTitle,
                                   tr("Failed to save screenshot file [") + path + tr("]: ") +
                                       written.reason + tr("\nPlease choose another folder."));
        finishSave();
        return;
    }
    qDebug() << "[SCREENSHOT] Saved.";
    leave();
    finishSave();
}

void SelectionWindowWidget::finishSave()
{
    hideToolbars();
    forceShowToolbars();
    setScrollBars(Qt::ScrollBarAsNeeded);
}

void SelectionWindowWidget::printScreenshot()
{
    m_scene->hideAllHandles();
    QPrintPreviewDialog dialog(m_printer.get(), nullptr);
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
            &SelectionWindowWidget::printImage);
    Q_EMIT hideAll();
    dialog.setModal(true);

    // The preview must come in front of this stay-on-top window.
    lower();
    const Qt::WindowFlags flags = windowFlags();
    setWindowFlags((flags & ~Qt::WindowStaysOnTopHint) | Qt::CustomizeWindowHint);

    if (dialog.exec() != QDialog::Accepted)
        Q_EMIT showAll();

    setWindowFlags(flags | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                   Qt::FramelessWindowHint);
    setVisible(true);
}

void SelectionWindowWidget::printImage(QPrinter* printer)
{
    const QImage image = renderScreenshot();
    QPainter painter;
    if (image.isNull() || !painter.begin(printer)) {
        qDebug() << "SelectionWindowWidget::printImage: nothing printed";
        setScrollBars(Qt::ScrollBarAsNeeded);
        return;
    }
    const QRect page = printer->pageRect(QPrinter::DevicePixel).toRect();
    const QSize fit = image.size().scaled(page.width() - 2 * page.x(), page.height() - 2 * page.y(),
                                          Qt::KeepAspectRatio);
    // The printer scales the image itself, at its own resolution: no copy of the page's
    // size is made.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(page.topLeft(), fit), image);
    painter.end();
    setScrollBars(Qt::ScrollBarAsNeeded);
}

void SelectionWindowWidget::copyScreenshotToClipboard()
{
    setScrollBars(Qt::ScrollBarAlwaysOff);
    m_scene->hideAllHandles();
    const QImage image = renderScreenshot();
    QGuiApplication::clipboard()->setImage(image);

    m_notice = std::make_unique<PopupWindowWidget>(nullptr);
    m_notice->setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    m_notice->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                              QSize(kNoticeWidth, kNoticeHeight), available));
    m_notice->setInfoText(tr("Image has been copied to the clipboard!"));
    m_notice->show();
    m_notice->raise();
    m_notice->activateWindow();
    setScrollBars(Qt::ScrollBarAsNeeded);
}

void SelectionWindowWidget::cancelScreenshot()
{
    leave();
    qDebug() << "[SCREENSHOT] Found Nessa Quorl. Killed her.";
}

// ---------------------------------------------------------------------------------------
// System-state log
