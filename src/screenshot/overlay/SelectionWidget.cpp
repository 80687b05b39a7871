#include "screenshot/overlay/SelectionWidget.h"

#include "screenshot/image/ImageRegion.h"
#include "screenshot/image/PngFile.h"
#include "screenshot/widgets/EventLoop.h"

#include "common/settings/Settings.h"
#include "common/utils/StorageFolder.h"
#include "screenshot/editor/ScreenshotsFolder.h"
#include "screenshot/widgets/AbstractBorder.h"
#include "screenshot/widgets/UserMessageBox.h"
#include "screenshot/widgets/WindowGeometry.h"
#include "screenshot/widgets/annotations/AnnotationInterface.h"

#include <QBrush>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>
#include <utility>

// The placement's enumerators, as the slots use them.
using namespace ToolbarPlacement;

namespace {

const char kHiddenFolderName[] = ".Screenshots";
const char kCaptureSuffix[] = "_original.png";
const char kCaptureFailedText[] = "Failed to save screenshot file. Please try again.";
constexpr int kTextPointSize = 18;

}  // namespace

SelectionWidget::SelectionWidget(QWidget* parent, int barTransitionMs)
    : ChildWidget(parent), m_parentWidget(parent), m_scene(new AnnotationInterface(this)),
      m_view(new QGraphicsView(this)),
      // The bar lies around the selection, so it belongs to the backdrop, not to this widget.
      m_bar(new ActionToolbarSelection(parent ? parent : this, barTransitionMs)),
      m_screens(WindowGeometry::screenRects())
{
    connect(m_bar, &ActionToolbarSelection::signal_captureScreenshot, this,
            &SelectionWidget::handle_captureScreenshot);
    connect(m_bar, &ActionToolbarSelection::cancelScreen, this, &SelectionWidget::cancelScreenshot);
    connect(m_bar, &ActionToolbarSelection::recaptureScreen, this,
            &SelectionWidget::handle_recaptureScreen);
    // A hint only: the widget stays a child of the backdrop.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
}

SelectionWidget::~SelectionWidget() = default;

// ---------------------------------------------------------------------------------------
// The image and the scene

void SelectionWidget::setBackgroundImage(const QImage* image)
{
    m_backgroundImage = image;
    m_backgroundCopy = image ? std::make_unique<QImage>(*image) : nullptr;
    m_paletteRect = QRect();
    if (!image) {
        // The selection lets go of the pixels it showed; its scene and view stay as they are.
        setPalette(QPalette());
        return;
    }
    const QSize size = image->size();
    m_scene->setSceneRect(0, 0, size.width(), size.height());
    m_scene->update(m_scene->sceneRect());

    // A transparent view of the scene over the selection, as large as the desktop image
    // so that annotations keep their desktop place while the selection moves.
    m_view->setGeometry(0, 0, width(), height());
    m_view->setScene(m_scene);
    m_view->setFixedSize(size);
    m_view->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    m_view->setParent(this);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setStyleSheet(QStringLiteral("background: transparent; border: none"));
    // No tool is ever chosen on this scene: the pointer belongs to the selection, which
    // moves with it (a view would take the moves of a drag and keep its own cursor).
    m_view->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_view->show();

    m_annotationOrigin = pos();
    qDebug() << "SelectionWidget::setBackgroundImage(): this->pos(): " << pos();
    setSelectionGeometry();
}

void SelectionWidget::setStartPoint(QPoint point)
{
    m_annotationOrigin = point;
    m_scene->resetPrevPos();
}

void SelectionWidget::clearScene()
{
    m_scene->deleteCurrentObject();
    m_scene->clear();
}

void SelectionWidget::setSelectionGeometry()
{
    if (!m_backgroundImage)
        return;
    m_view->setGeometry(0, 0, width(), height());
    // A geometry change sends a move and a resize event; the pixels are copied once.
    if (geometry() == m_paletteRect)
        return;
    m_paletteRect = geometry();
    // The background is drawn from a pixmap of the pixels as they are: Qt paints a widget's
    // texture background from the brush's pixmap, which a brush of an image of another
    // layout than the display's (the desktop kept in 24 bits) would get as a converted
    // copy, as large as the selection, for as long as the brush is kept.
    QPalette palette;
    palette.setBrush(backgroundRole(),
                     QBrush(QPixmap::fromImage(ImageRegion::shared(*m_backgroundImage, geometry()),
                                               Qt::NoFormatConversion)));
    setPalette(palette);
}

QImage SelectionWidget::renderScreenshot()
{
    qDebug() << "SelectionWidget::renderScreenshot() called";
    if (!m_backgroundImage) {
        qDebug()
            << "SelectionWidget::renderScreenshot(): m_backgroundImage does not exist, returning";
        return QImage();
    }
    qDebug() << "SelectionWidget::renderScreenshot(): m_backgroundImage exists";
    // Without annotations the widget shows nothing but the desktop's pixels under it: they
    // are taken as they are, and a selection of the whole desktop shares the desktop image
    // instead of a second copy of it.
    if (m_scene->items().isEmpty()) {
        const QImage& desktop = *m_backgroundImage;
        return geometry() == desktop.rect() ? desktop : desktop.copy(geometry());
    }
    QImage image(size(), m_backgroundImage->format());
    render(&image, QPoint(0, 0), QRegion(rect()),
           QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

// ---------------------------------------------------------------------------------------
// Border and events

void SelectionWidget::attachBorder(AbstractBorder* border)
{
    if (border) {
        connect(border, &AbstractBorder::mousePressed, this, &SelectionWidget::borderMousePressed);
        connect(border, &AbstractBorder::mouseReleased, this,
                &SelectionWidget::borderMouseReleased);
    }
    ChildWidget::attachBorder(border);
}

void SelectionWidget::detachBorder()
{
    if (AbstractBorder* current = border()) {
        disconnect(current, &AbstractBorder::mousePressed, this,
                   &SelectionWidget::borderMousePressed);
        disconnect(current, &AbstractBorder::mouseReleased, this,
                   &SelectionWidget::borderMouseReleased);
    }
    ChildWidget::detachBorder();
}

bool SelectionWidget::eventFilter(QObject* watched, QEvent* event)
{
    return QObject::eventFilter(watched, event);
}

void SelectionWidget::mousePressEvent(QMouseEvent* event)
{
    m_annotationOrigin = QPoint(0, 0);
    if (event->button() == Qt::LeftButton) {
        m_moving = true;
        m_movePressPoint = WindowGeometry::toZovodev(event->globalPosition().toPoint());
        m_positionAtPress = pos();
    }
    setFocus(Qt::OtherFocusReason);
    if (event->button() == Qt::LeftButton) {
        setCursor(Qt::ClosedHandCursor);
    } else if (event->button() == Qt::RightButton) {
        hide();
        hideToolbars();
    }
    ChildWidget::mousePressEvent(event);
}

void SelectionWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_moving) {
        if (m_barVisible)
            hideToolbars();
        const QPoint point = WindowGeometry::toZovodev(event->globalPosition().toPoint());
        // The selection stays on the desktop: past an edge it would capture black.
        const QRect wanted(point - m_movePressPoint + m_positionAtPress, size());
        move(WindowGeometry::moveInside(wanted, desktopArea()).topLeft());
        setCursor(Qt::ClosedHandCursor);
    } else {
        setCursor(Qt::OpenHandCursor);
    }
    ChildWidget::mouseMoveEvent(event);
}

void SelectionWidget::mouseReleaseEvent(QMouseEvent* event)
{
    m_annotationOrigin = QPoint(0, 0);
    if (event->button() == Qt::LeftButton) {
        m_moving = false;
        if (!m_barVisible)
            forceShowToolbars();
    }
    setCursor(Qt::OpenHandCursor);
    ChildWidget::mouseReleaseEvent(event);
}

QRect SelectionWidget::desktopArea()
{
    return QRect(QPoint(0, 0), WindowGeometry::zovodevGeometry().size());
}

void SelectionWidget::setNewGeometry(QRect r)
{
    const QRect inside = r.intersected(desktopArea());
    ChildWidget::setNewGeometry(inside.isEmpty() ? geometry() : inside);
}

void SelectionWidget::borderMousePressed(QWidget*, QMouseEvent*)
{
    // Resizing by the border begins.
    hideToolbars();
}

void SelectionWidget::borderMouseReleased(QWidget*, QMouseEvent*)
{
    if (m_backgroundImage)
        m_scene->setSceneRect(0, 0, m_backgroundImage->width(), m_backgroundImage->height());
    m_scene->update(m_scene->sceneRect());
    if (!m_barVisible)
        forceShowToolbars();
}

void SelectionWidget::moveEvent(QMoveEvent* event)
{
    setSelectionGeometry();
    ChildWidget::moveEvent(event);
}

void SelectionWidget::resizeEvent(QResizeEvent* event)
{
    if (!m_view->items().isEmpty())
        m_scene->adjustAnnotationPos(m_annotationOrigin - pos());
    setSelectionGeometry();
    ChildWidget::resizeEvent(event);
}

void SelectionWidget::showEvent(QShowEvent* event)
{
    if (m_parentWidget) {
        m_parentWidget->show();
        m_parentWidget->raise();
        m_parentWidget->activateWindow();
        m_parentWidget->setFocus(Qt::OtherFocusReason);
    }
    ChildWidget::showEvent(event);
    if (!m_barVisible)
        forceShowToolbars();
}

void SelectionWidget::hideEvent(QHideEvent* event)
{
    hideToolbars();
    ChildWidget::hideEvent(event);
}

void SelectionWidget::showToolbars()
{
    if (!m_barVisible)
        forceShowToolbars();
}

void SelectionWidget::hideToolbars()
{
    if (m_bar)
        m_bar->hide();
    m_barVisible = false;
}

// ---------------------------------------------------------------------------------------
// The bar's buttons

void SelectionWidget::handle_recaptureScreen()
{
    m_scene->deleteCurrentObject();
    clearScene();
    hide();
    setCursor(Qt::OpenHandCursor);
}

void SelectionWidget::cancelScreenshot()
{
    // Also while start-up still waits for the hub, before the event loop runs.
    runInEventLoop([] { QCoreApplication::quit(); });
    qDebug() << "[SCREENSHOT] Found Nessa Quorl. Killed her.";
}

void SelectionWidget::handleFontChange()
{
    // The selection has no text-format actions: the font is the plain one.
    QFont font;
    font.setPointSize(kTextPointSize);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    m_scene->setFont(font);
}

void SelectionWidget::textEditHasFocus(TextEditChild* textEdit)
{
    m_focusedTextEdit = textEdit;
}

void SelectionWidget::handle_captureScreenshot()
{
    try {
        captureScreenshot();
    } catch (const std::bad_alloc& e) {
        qDebug() << "bac alloc: " << e.what();
        captureFailed(PngFile::reasonText(ENOMEM));
    } catch (const std::exception& e) {
        qDebug() << "Exception: " << e.what();
        captureFailed(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        qDebug() << "Unknown Exception";
        captureFailed(QString());
    }
}

void SelectionWidget::captureScreenshot()
{
    QString hiddenFolder;
    QString folderFailure;
    const bool hiddenUsable = prepareFolders(&hiddenFolder, &folderFailure);
    m_scene->hideAllHandles();
    // The line end of a text-mode stream on the platform the hub expects.
    std::fputs("SelectionWidget::uploadScreenshot: Called.\r\n", stdout);
    std::fflush(stdout);

    const QImage image = renderScreenshot();
    Q_EMIT hideAll();

    QString name = ActionToolbarSelection::generateScreenshotFileName();
    if (!name.endsWith(QLatin1String(kCaptureSuffix)))
        name = name.left(name.indexOf(QLatin1String(".png"))) + QLatin1String(kCaptureSuffix);
    const QString separator =
        hiddenFolder.contains(QLatin1Char('/')) ? QStringLiteral("/") : QStringLiteral("\\");
    const QString path = hiddenFolder + separator + name;
    qDebug() << "Screenshot Full Path: " << path;

    const PngFile::Result written =
        hiddenUsable ? PngFile::write(image, path, PngFile::kCapture) : PngFile::Result{};
    if (!hiddenUsable || !written.succeeded()) {
        // The folder that could not be made explains the file that could not be written.
        QString detail = folderFailure;
        if (detail.isEmpty() && !hiddenUsable)
            detail = QLatin1Char('[') + hiddenFolder + QStringLiteral("]: ") +
                     QCoreApplication::translate("SelectionWidget",
                                                 "the storage folder is not an absolute path");
        else if (detail.isEmpty())
            detail = QLatin1Char('[') + path + QStringLiteral("]: ") + written.reason;
        qDebug() << "SelectionWidget::uploadScreenshot:: File failed to save." << detail;
        captureFailed(detail);
        return;
    }
    m_capturePath = path;
    m_capture = image;
    Q_EMIT signal_showCapturedWindow(path, QSize(width(), height()));
    // Whoever did not take it by now will not.
    m_capture = QImage();
}

QImage SelectionWidget::takeCapture(const QString& path)
{
    if (path != m_capturePath)
        return QImage();
    return std::exchange(m_capture, QImage());
}

void SelectionWidget::captureFailed(const QString& detail)
{
    // The overlay is hidden at this point: without it shown again the process would go on
    // with nothing on screen. The box comes first, while nothing covers it; then the
    // selection is back, so that the user can capture again or cancel.
    // The message names what failed and why, after the words the user knows.
    const QString text = QCoreApplication::translate("SelectionWidget", kCaptureFailedText);
    UserMessageBox::show(detail.isEmpty() ? text : text + QLatin1Char('\n') + detail);
    Q_EMIT showAll();
}

bool SelectionWidget::prepareFolders(QString* hiddenFolder, QString* folderFailure)
{
    // Settings are UTF-8 in the program, so the folders may hold any character.
    const QString storage = QString::fromStdString(Settings::getStorageHiddenLocation());
    *hiddenFolder = storage;
    // An empty or relative folder would be the working directory, never a place of ours.
    const bool usable = !storage.isEmpty() && !QDir::isRelativePath(storage);
    if (usable) {
        // A fresh installation has not made the storage folder itself yet. The leading dot
        // hides the folder; captures are screen contents, so both folders are the user's
        // alone, whoever made them first.
        const QString hidden = QDir(storage).filePath(QLatin1String(kHiddenFolderName));
        const bool existed = QFileInfo(hidden).isDir();
        StorageFolder::prepare(QFile::encodeName(storage).toStdString());
        const int error = StorageFolder::prepare(QFile::encodeName(hidden).toStdString());
        if (error == 0 && !existed)
            qDebug() << "Screenshot Path Created: " << QDir(hidden).absolutePath();
        if (error != 0)
            *folderFailure =
                QLatin1Char('[') + hidden + QStringLiteral("]: ") + PngFile::reasonText(error);
        *hiddenFolder = QDir(error == 0 ? hidden : storage).absolutePath();
    }
    qDebug() << "Screenshot Path: " << *hiddenFolder;
    prepareSynchronisedFolder();
    return usable;
}

void SelectionWidget::prepareSynchronisedFolder()
{
    const Settings settings;
    const QString home = QString::fromStdString(settings.getCloudHomeFolder());
    // Uploads go where "screenshot_folder_location" points: it names the "Screenshots"
    // folder or nothing at all, never the home folder or the working directory.
    if (home.isEmpty() || QDir::isRelativePath(home)) {
        qDebug() << "SelectionWidget: no synchronised home folder:" << home;
        return;
    }
    const ScreenshotsFolder::Entered screenshots = ScreenshotsFolder::enterOrMake(home);
    if (screenshots.error != 0) {
        qDebug() << "SelectionWidget: cannot create the folder Screenshots in" << home;
        return;
    }
    if (screenshots.made)
        qDebug() << "Screenshot Path Created in myfiles folder: " << screenshots.path;
    settings.setScreenshotFolderLocation(screenshots.path.toStdString());
}
