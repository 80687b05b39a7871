#include "screenshot/SelectionWindowWidget.h"

#include "screenshot/PngFile.h"

#include "common/settings/Settings.h"
#include "common/utils/ProcessLauncher.h"
#include "screenshot/PngSaveDialog.h"
#include "screenshot/SystemStateLog.h"
#include "screenshot/Ui_SelectionWindowWidget.h"
#include "screenshot/widgets/AbstractBorder.h"
#include "screenshot/widgets/ActionToolbar.h"
#include "screenshot/widgets/AnnotationInterface.h"
#include "screenshot/widgets/BlurImage.h"
#include "screenshot/widgets/CColorDialog.h"
#include "screenshot/widgets/EditToolbar.h"
#include "screenshot/widgets/PopupWindowWidget.h"
#include "screenshot/widgets/StyleSheets.h"
#include "screenshot/widgets/WindowGeometry.h"

#include <QAction>
#include <QClipboard>
#include <QCursor>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QStyle>

#include <array>
#include <cstdio>

namespace {

const char kIconPath[] = ":/images/Resources/tq_flame_icon.png";
const char kTitle[] = "Brindle Zovodev";
const char kInvalidFilenameTitle[] = "Brindle Zovodev - Invalid Filename";
const char kUploadSignature[] = "void SelectionWindowWidget::uploadScreenshot()";
const QString kPngSuffix = QStringLiteral(".png");
const char kScreenshotsFolder[] = "Screenshots";
const char kFolderOpener[] = "xdg-open";
// A colour setting with nothing stored starts as this red.
const char kDefaultColour[] = "255,0,4";
const QColor kDefaultColourValue(255, 0, 4, 255);

QString translate(const char* text)
{
    return QCoreApplication::translate("SelectionWindowWidget", text);
}

// Messages to the user: modal, on top of the program's stay-on-top windows, with the
// product icon and one OK button.
void showMessage(const char* title, const QString& text)
{
    QMessageBox box;
    box.setWindowIcon(QIcon(QString::fromLatin1(kIconPath)));
    // Modality first: QMessageBox sets its own window flags when it changes.
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    box.setWindowTitle(translate(title));
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

// A plain file name that stays directly inside the folder it is joined to.
bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

}  // namespace

SelectionWindowWidget::SelectionWindowWidget(const QString& imageFileFullPath, QSize, QWidget* parent)
    : SelectionWindowWidget(imageFileFullPath, QImage(), parent)
{
}

SelectionWindowWidget::SelectionWindowWidget(const QString& imageFileFullPath, const QImage& capture, QWidget* parent)
    : QWidget(parent),
      m_scene(std::make_shared<AnnotationInterface>()),
      m_actionToolbar(std::make_shared<ActionToolbar>(nullptr)),
      m_editToolbar(std::make_shared<EditToolbar>(nullptr)),
      m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution)),
      m_saveFileNameProvider(&PngSaveDialog::getSaveFileName),
      ui(std::make_unique<Ui_SelectionWindowWidget>()),
      m_screenRects(WindowGeometry::screenRects())
{
    m_styleSheet = StyleSheets::get(QStringLiteral("screenshot_popup"));

    ui->setupUi(this);
    setObjectName(QStringLiteral("SelectionWindowWidget"));
    setWindowIcon(QIcon(QString::fromLatin1(kIconPath)));
    setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QString::fromLatin1(kTitle));
    setStyleSheet(m_styleSheet);

    const qint64 seconds = QDateTime::currentMSecsSinceEpoch() / 1000;
    m_actionToolbar->setFileName(tr("[Choose filename...]"), defaultFileName(seconds));

    connectToolbars();

    QGraphicsView* view = ui->graphicsView;
    view->setInteractive(true);
    view->setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
    view->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);

    const Settings settings;
    if (settings.getScreenshotSelectedColor().empty()) {
        m_editToolbar->setColorDialogButtonCSS(QString::fromLatin1(kDefaultColour));
        settings.setScreenshotSelectedColor(kDefaultColour);
        m_scene->setColor(kDefaultColourValue);
    }

    setCursor(Qt::CrossCursor);
    createActions();
    setEditMode(EDIT_MODE_NORMAL);

    qDebug() << "imageFileFullPath: " << imageFileFullPath;
    // An unreadable file leaves a null image: the window still opens, and the outputs
    // report their failure.
    m_backgroundImage = capture.isNull() ? QImage(imageFileFullPath) : capture;
    setBackgroundImage(&m_backgroundImage);

    view->installEventFilter(this);
    ui->label_bg->installEventFilter(this);
    m_imagePath = imageFileFullPath;
}

// Defined in this file because deleting what the smart pointers hold needs the complete types,
// which are included above.
SelectionWindowWidget::~SelectionWindowWidget() = default;

// Gives a name without an extension, with the seconds in lower-case hexadecimal: 255 becomes
// "scrn-ff". Two windows opened within the same second are offered the same name.
QString SelectionWindowWidget::defaultFileName(qint64 secondsSinceEpoch)
{
    return QStringLiteral("scrn-") + QString::number(secondsSinceEpoch, 16);
}

QGraphicsView* SelectionWindowWidget::graphicsView() const
{
    return ui->graphicsView;
}

void SelectionWindowWidget::connectToolbars()
{
    ActionToolbar* action = m_actionToolbar.get();
    connect(action, &ActionToolbar::uploadScreen, this, &SelectionWindowWidget::uploadScreenshot);
    connect(action, &ActionToolbar::saveScreen, this, &SelectionWindowWidget::saveScreenshot);
    connect(action, &ActionToolbar::cancelScreen, this, &SelectionWindowWidget::cancelScreenshot);
    connect(action, &ActionToolbar::printScreen, this, &SelectionWindowWidget::printScreenshot);
    connect(action, &ActionToolbar::copyScreenToClipboard, this, &SelectionWindowWidget::copyScreenshotToClipboard);

    EditToolbar* edit = m_editToolbar.get();
    connect(edit, &EditToolbar::addTextToggle, this, &SelectionWindowWidget::addTextToggle);
    connect(edit, &EditToolbar::addArrowToggle, this, &SelectionWindowWidget::addArrowToggle);
    connect(edit, &EditToolbar::addFrameToggle, this, &SelectionWindowWidget::addFrameToggle);
    connect(edit, &EditToolbar::addHighlightToggle, this, &SelectionWindowWidget::addHighlightToggle);
    connect(edit, &EditToolbar::cancelScreen, this, &SelectionWindowWidget::cancelScreenshot);
    connect(edit, &EditToolbar::addBlurToolToggle, this, &SelectionWindowWidget::addBlurToogle);
    connect(edit, &EditToolbar::addColorDialogToggle, this, &SelectionWindowWidget::showColorDialog);
    connect(edit, &EditToolbar::undoButtonToggle, this, &SelectionWindowWidget::handle_undoButtonToggle);
    connect(edit, &EditToolbar::redoButtonToggle, this, &SelectionWindowWidget::handle_redoButtonToggle);
    connect(this, &SelectionWindowWidget::signal_setUndoOverlayButtonChecked, edit,
            &EditToolbar::handleSetUndoOverlayButtonChecked);
}

// The actions sit in no menu here; adding them to the window is what makes their shortcuts work.
// The window is their parent and deletes them.
void SelectionWindowWidget::createActions()
{
    const QString deleteTip = tr("Delete item from screenshot");
    m_deleteAction = new QAction(tr("&Delete"), this);
    m_deleteAction->setShortcut(QKeySequence::Delete);
    // Backspace has an action of its own that triggers the same slot as Delete, so either key
    // removes an annotation.
    m_backspaceDeleteAction = new QAction(tr("&Delete"), this);
    m_backspaceDeleteAction->setShortcut(QKeySequence(Qt::Key_Backspace));
    for (QAction* action : {m_deleteAction, m_backspaceDeleteAction}) {
        action->setStatusTip(deleteTip);
        addAction(action);
        connect(action, &QAction::triggered, this, &SelectionWindowWidget::deleteAnnotation);
    }

    m_boldAction = new QAction(tr("Bold"), this);
    m_boldAction->setShortcut(QKeySequence(tr("Ctrl+B")));
    m_boldAction->setStatusTip(tr("Bold text"));
    m_italicAction = new QAction(tr("Italic"), this);
    m_italicAction->setShortcut(QKeySequence(tr("Ctrl+I")));
    m_italicAction->setStatusTip(tr("Italic text"));
    m_underlineAction = new QAction(tr("Underline"), this);
    m_underlineAction->setShortcut(QKeySequence(tr("Ctrl+U")));
    m_underlineAction->setStatusTip(tr("Underline text"));
    for (QAction* action : {m_boldAction, m_italicAction, m_underlineAction}) {
        // A checkable action flips its state before it emits triggered, so handleFontChange
        // already sees the new state of the three actions.
        action->setCheckable(true);
        addAction(action);
        connect(action, &QAction::triggered, this, &SelectionWindowWidget::handleFontChange);
    }
}

void SelectionWindowWidget::setScrollBars(Qt::ScrollBarPolicy policy)
{
    ui->graphicsView->setHorizontalScrollBarPolicy(policy);
    ui->graphicsView->setVerticalScrollBarPolicy(policy);
}

// ---------------------------------------------------------------------------------------
// Construction and layout

void SelectionWindowWidget::setBackgroundImage(QImage* image)
{
    m_currentImage = image;
    m_imageCopy = std::make_unique<QImage>(*image);

    m_scene->setSceneRect(0, 0, image->width(), image->height());
    m_scene->update();
    m_scene->setBackgroundBrush(*image);
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex);

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    qDebug() << "Current destkop width: " << available.width();
    qDebug() << "Current destkop height: " << available.height();

    QGraphicsView* view = ui->graphicsView;
    setScrollBars(Qt::ScrollBarAlwaysOff);
    int viewWidth = image->width();
    int viewHeight = image->height();
    if (image->width() >= available.width() - kScreenMargin) {
        setScrollBars(Qt::ScrollBarAsNeeded);
        viewWidth = image->width() - kWideImageCut;
    }
    if (image->height() >= available.height() - kScreenMargin)
        viewHeight = image->height() - kTallImageCut;
    view->setGeometry(m_viewOffsetX, m_viewOffsetY, viewWidth, viewHeight);
    view->setFixedSize(viewWidth, viewHeight);

    const QSize editSize = m_editToolbar->size();
    const QSize actionSize = m_actionToolbar->size();
    ui->label_bg->setGeometry(0, 0, viewWidth + editSize.width(), viewHeight + actionSize.height());
    const int windowWidth = viewWidth + editSize.width() / 2;
    const int windowHeight = viewHeight + actionSize.height() / 2;
    setGeometry(100, 100, windowWidth, windowHeight);
    setFixedSize(windowWidth + m_viewOffsetX - 3, windowHeight + m_viewOffsetY - 1);
    ui->label_bg_top->setGeometry(3, 3, width() - 7, height() - 7);

    view->setAlignment(Qt::AlignHCenter);
    view->setScene(m_scene.get());
    view->setParent(this);
    view->setCacheMode(QGraphicsView::CacheBackground);
    view->setVisible(true);

    m_imageWindowPos = pos();
    qDebug() << "SelectionWindowWidget::setBackgroundImage(): this->pos(): " << pos();

    connect(m_scene.get(), &AnnotationInterface::blurToolClicked, this,
            &SelectionWindowWidget::receivedBlurToolClicked, Qt::UniqueConnection);
    connect(m_scene.get(), &AnnotationInterface::blurToolUnClicked, this,
            &SelectionWindowWidget::receivedBlurToolUnClicked, Qt::UniqueConnection);
    connect(m_scene.get(), &AnnotationInterface::signal_setUndoOverlayButtonChecked, this,
            &SelectionWindowWidget::signal_setUndoOverlayButtonChecked, Qt::UniqueConnection);
}

void SelectionWindowWidget::updateBackgroundPalette()
{
    setScrollBars(Qt::ScrollBarAlwaysOff);
    if (m_currentImage) {
        const QRect viewRect(m_viewOffsetX, m_viewOffsetY, ui->graphicsView->width(), ui->graphicsView->height());
        QPalette palette = this->palette();
        palette.setBrush(QPalette::All, backgroundRole(), QBrush(m_currentImage->copy(viewRect)));
        setPalette(palette);
    }
    setScrollBars(Qt::ScrollBarAsNeeded);
}

void SelectionWindowWidget::placeInsideSelectionArea()
{
    const QRect window = geometry();
    qDebug() << "Placing action toolbar inside the selection area.";
    m_actionToolbar->move(window.right() - m_actionToolbar->width() - 1, window.bottom());
    qDebug() << "Placing edit toolbar inside the selection area.";
    m_editToolbar->move(window.x() - m_editToolbar->width(), window.y() - 2);
}

void SelectionWindowWidget::toolbarPlacementMgr()
{
    placeInsideSelectionArea();
}

// Places the bars before showing them, so they do not appear at an old position first. It does not
// test m_toolbarsVisible, unlike showToolbars, which leaves bars that are already up where they
// are.
void SelectionWindowWidget::forceShowToolbars()
{
    placeInsideSelectionArea();
    m_actionToolbar->show();
    m_actionToolbar->raise();
    m_editToolbar->setVisible(true);
    m_editToolbar->raise();
    m_toolbarsVisible = true;
}

void SelectionWindowWidget::showToolbars()
{
    if (!m_toolbarsVisible)
        forceShowToolbars();
}

// The flag must follow the bars' real state: a stale true would make the release and show handlers
// skip placing them.
void SelectionWindowWidget::hideToolbars()
{
    m_actionToolbar->setVisible(false);
    m_editToolbar->setVisible(false);
    m_toolbarsVisible = false;
}

// Sets a new reference position for the annotation shift in resizeEvent and has the scene reset
// its own previous position, so that both start afresh together.
void SelectionWindowWidget::resetAnnotationOrigin(int x, int y)
{
    m_imageWindowPos = QPoint(x, y);
    m_scene->resetPrevPos();
}

void SelectionWindowWidget::setBackgroundLabelGeometry(int x, int y, int width, int height)
{
    ui->label_bg->setGeometry(x, y, width, height);
}

void SelectionWindowWidget::enterArrowMode()
{
    setEditMode(EDIT_MODE_ARROW_ADD);
}

void SelectionWindowWidget::clearScene()
{
    // The current object is dealt with first, while it still exists, because clear() deletes the
    // scene's items. The background brush is not an item and survives.
    qDebug() << "SelectionWindowWidget::clearScene(): called";
    m_scene->deleteCurrentObject();
    m_scene->clear();
}

void SelectionWindowWidget::attachBorder(AbstractBorder* border)
{
    if (!border)
        return;
    connect(border, &AbstractBorder::mousePressed, this, &SelectionWindowWidget::borderMousePressed);
    connect(border, &AbstractBorder::mouseReleased, this, &SelectionWindowWidget::borderMouseReleased);
}

void SelectionWindowWidget::detachBorder()
{
}

// The bars go away while the border is held and come back in borderMouseReleased, placed anew from
// the geometry of that moment.
void SelectionWindowWidget::borderMousePressed(QWidget*, QMouseEvent*)
{
    hideToolbars();
}

void SelectionWindowWidget::borderMouseReleased(QWidget*, QMouseEvent*)
{
    // Ties the scene rectangle to the full image again, so the scene keeps matching the picture
    // rather than the window's size. m_currentImage must be set by then.
    m_scene->setSceneRect(0, 0, m_currentImage->width(), m_currentImage->height());
    m_scene->update();
    showToolbars();
    raise();
}

// Installed on the view and on label_bg. It consumes nothing, so their events go on to them
// unchanged.
bool SelectionWindowWidget::eventFilter(QObject* watched, QEvent* event)
{
    return QWidget::eventFilter(watched, event);
}

void SelectionWindowWidget::mousePressEvent(QMouseEvent* event)
{
    m_imageWindowPos = QPoint(0, 0);
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // Stores the pointer and the window position at the press. The pointer goes through the
        // same toZovodev conversion as in mouseMoveEvent, so the two values can be subtracted.
        m_pressZovodevPos = WindowGeometry::toZovodev(event->globalPosition().toPoint());
        m_pressWindowPos = pos();
    }
    setFocus(Qt::OtherFocusReason);
    if (m_editMode == EDIT_MODE_NORMAL && event->button() == Qt::LeftButton)
        setEditMode(EDIT_MODE_NORMAL);
    QWidget::mousePressEvent(event);
}

void SelectionWindowWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_editMode == EDIT_MODE_NORMAL) {
        if (!m_dragging) {
            setCursor(Qt::OpenHandCursor);
        } else {
            if (m_toolbarsVisible)
                hideToolbars();
            move(m_pressWindowPos + (WindowGeometry::toZovodev(event->globalPosition().toPoint()) - m_pressZovodevPos));
            setCursor(Qt::ClosedHandCursor);
        }
    }
    QWidget::mouseMoveEvent(event);
}

void SelectionWindowWidget::mouseReleaseEvent(QMouseEvent* event)
{
    m_imageWindowPos = QPoint(0, 0);
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    if (m_editMode == EDIT_MODE_NORMAL && event->button() == Qt::LeftButton) {
        // A drag has cleared the flag, so the bars are placed beside the new position here; after
        // a plain click they are still up and stay where they are.
        if (!m_toolbarsVisible)
            forceShowToolbars();
        raise();
    }
    setCursor(Qt::OpenHandCursor);
    QWidget::mouseReleaseEvent(event);
}

void SelectionWindowWidget::showEvent(QShowEvent* event)
{
    // A window that is shown again starts in normal mode, whatever tool was active when it was
    // hidden.
    m_editMode = EDIT_MODE_NORMAL;
    if (!m_toolbarsVisible)
        forceShowToolbars();
    setVisible(true);
    raise();
    // Needed because the window manager is bypassed: without activation the window gets no
    // keyboard input and its shortcuts stay silent.
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    QWidget::showEvent(event);
}

void SelectionWindowWidget::hideEvent(QHideEvent* event)
{
    qDebug() << "SelectionWindowWidget::hideEvent(): called";
    // The bars would otherwise stay on the screen after the window has gone.
    hideToolbars();
    QWidget::hideEvent(event);
}

void SelectionWindowWidget::moveEvent(QMoveEvent* event)
{
    updateBackgroundPalette();
    QWidget::moveEvent(event);
}

void SelectionWindowWidget::resizeEvent(QResizeEvent* event)
{
    if (!ui->graphicsView->items().isEmpty())
        m_scene->adjustAnnotationPos(QPoint(m_imageWindowPos.x() - x(), m_imageWindowPos.y() - y()));
    updateBackgroundPalette();
    QWidget::resizeEvent(event);
}

// ---------------------------------------------------------------------------------------
// Tools and annotation controls

void SelectionWindowWidget::setEditMode(int mode)
{
    qDebug() << "SelectionWidget::setEditMode() called";
    loadSelectedColor();
    m_editMode = mode;

    struct ModeLook {
        const char* name;
        AnnotationInterface::Mode tool;
        Qt::CursorShape cursor;
    };
    static constexpr std::array<ModeLook, 6> kModes = {{
        {"EDIT_MODE_NORMAL", AnnotationInterface::MODE_NONE, Qt::OpenHandCursor},
        {"EDIT_MODE_TEXT_ADD", AnnotationInterface::MODE_TEXT, Qt::CrossCursor},
        {"EDIT_MODE_ARROW_ADD", AnnotationInterface::MODE_ARROW, Qt::CrossCursor},
        {"EDIT_MODE_FRAME_ADD", AnnotationInterface::MODE_FRAME, Qt::CrossCursor},
        {"EDIT_MODE_HIGHLIGHT_ADD", AnnotationInterface::MODE_HIGHLIGHT, Qt::CrossCursor},
        {"EDIT_MODE_BLURTOOL_ADD", AnnotationInterface::MODE_BLUR, Qt::CrossCursor},
    }};
    if (mode < 0 || mode >= static_cast<int>(kModes.size()))
        return;
    const ModeLook& look = kModes[static_cast<std::size_t>(mode)];
    qDebug() << (QStringLiteral("\tsetEditMode() changed edit mode to ") + QLatin1String(look.name));
    setCursor(look.cursor);
    m_scene->setMode(look.tool);
}

void SelectionWindowWidget::toggleMode(int mode)
{
    setEditMode(m_editMode == mode ? EDIT_MODE_NORMAL : mode);
}

void SelectionWindowWidget::addTextToggle()
{
    qDebug() << "SelectionWidget::addTextToggle() called";
    qDebug() << "\taddTextToggle() current_edit_mode: " << m_editMode;
    toggleMode(EDIT_MODE_TEXT_ADD);
}

void SelectionWindowWidget::addArrowToggle()
{
    qDebug() << "SelectionWidget::addArrowToggle() called";
    qDebug() << "\taddArrowToggle() current_edit_mode: " << m_editMode;
    toggleMode(EDIT_MODE_ARROW_ADD);
}

void SelectionWindowWidget::addFrameToggle()
{
    qDebug() << "SelectionWidget::addFrameToggle() called";
    qDebug() << "\taddFrameToggle() current_edit_mode: " << m_editMode;
    toggleMode(EDIT_MODE_FRAME_ADD);
}

void SelectionWindowWidget::addHighlightToggle()
{
    qDebug() << "SelectionWidget::addHighlightToggle() called";
    qDebug() << "\taddHighlightToggle() current_edit_mode: " << m_editMode;
    toggleMode(EDIT_MODE_HIGHLIGHT_ADD);
}

void SelectionWindowWidget::addBlurToogle()
{
    qDebug() << "SelectionWidget::addBlurToogle() called";
    qDebug() << "\taddBlurToogle() changing edit mode to EDIT_MODE_NORMAL";
    if (m_blurWarningShown) {
        toggleMode(EDIT_MODE_BLURTOOL_ADD);
        return;
    }
    m_blurWarningShown = true;
    showMessage(kTitle, tr("Blur operation cannot be undone."));
    setEditMode(EDIT_MODE_BLURTOOL_ADD);
    m_editToolbar->setBlurToolChecked(true);
}

void SelectionWindowWidget::loadSelectedColor()
{
    const QString stored = QString::fromStdString(Settings().getScreenshotSelectedColor());
    if (!stored.isEmpty()) {
        const QStringList parts = stored.split(QLatin1Char(','), Qt::KeepEmptyParts);
        // A missing or unreadable part counts as 0.
        const auto component = [&parts](int i) { return i < parts.size() ? parts[i].toInt() : 0; };
        m_scene->setColor(QColor(component(0), component(1), component(2), 255));
    }
    m_editToolbar->setColorDialogButtonCSS(stored);
}

void SelectionWindowWidget::showColorDialog()
{
    CColorDialog dialog(nullptr);
    dialog.raise();
    dialog.activateWindow();
    dialog.setFocus(Qt::PopupFocusReason);
    m_selectedItems = m_scene->selectedItems();
    if (dialog.exec() != QDialog::Accepted)
        return;

    m_actionToolbar->clearFocus();
    m_editToolbar->clearFocus();
    m_scene->setFrameStatusForSelectedItem(m_selectedItems, dialog.frameState());
    m_scene->setFillStatusForSelectedItem(m_selectedItems, dialog.fillState());

    const QColor colour = dialog.selectedColor();
    const QString text = QStringLiteral("%1,%2,%3").arg(colour.red()).arg(colour.green()).arg(colour.blue());
    m_editToolbar->setColorDialogButtonCSS(text);
    Settings().setScreenshotSelectedColor(text.toStdString());
    m_scene->setColorForSelectedItem(m_selectedItems, colour);
}

void SelectionWindowWidget::deleteAnnotation()
{
    // Top-level items only, gathered before any is destroyed: a child in the selection
    // goes with its parent.
    QList<QGraphicsItem*> doomed;
    for (QGraphicsItem* item : m_scene->selectedItems()) {
        if (!item->parentItem())
            doomed.append(item);
    }
    for (QGraphicsItem* item : doomed) {
        m_scene->removeDeletedAnnotionFromUndoRedoPool(item);
        m_scene->removeItem(item);
        // Out of the scene, the item is ours to destroy.
        std::unique_ptr<QGraphicsItem> owned(item);
    }
}

void SelectionWindowWidget::handleFontChange()
{
    QFont font;
    font.setPointSize(kFontPointSize);
    font.setWeight(m_boldAction->isChecked() ? QFont::Bold : QFont::Normal);
    font.setItalic(m_italicAction->isChecked());
    font.setUnderline(m_underlineAction->isChecked());
    m_scene->setFont(font);
}

void SelectionWindowWidget::textEditHasFocus(TextEditChild* textEdit)
{
    m_focusedTextEdit = textEdit;
}

void SelectionWindowWidget::handle_undoButtonToggle()
{
    m_scene->undoAction();
}

void SelectionWindowWidget::handle_redoButtonToggle()
{
    m_scene->redoAction();
}

// ---------------------------------------------------------------------------------------
// Blur

void SelectionWindowWidget::receivedBlurToolClicked(QPointF scenePos)
{
    m_blurPos = scenePos;
    drawBlurArea();
}

void SelectionWindowWidget::receivedBlurToolUnClicked()
{
}

QImage SelectionWindowWidget::currentBackgroundImage()
{
    setScrollBars(Qt::ScrollBarAlwaysOff);
    if (m_backgroundImage.isNull()) {
        setScrollBars(Qt::ScrollBarAsNeeded);
        return QImage();
    }
    return m_backgroundImage.copy();
}

void SelectionWindowWidget::drawBlurArea()
{
    setScrollBars(Qt::ScrollBarAlwaysOff);
    QGraphicsView* view = ui->graphicsView;
    qDebug() << "drawBlurArea insideGeom: x: " << x() << " y: " << y() << " width: " << view->width()
             << " height: " << view->height();
    qDebug() << "drawBlurArea scenPosBlur: x: " << m_blurPos.x() << " y: " << m_blurPos.y();

    // The square under the pointer, clipped to the image: compared with the image and
    // not with the view, so that the parts of a large image that are scrolled into view
    // can be blurred up to its right and bottom edges.
    const QRect square = QRect(static_cast<int>(m_blurPos.x()), static_cast<int>(m_blurPos.y()), kBlurSquare,
                               kBlurSquare)
                             .intersected(m_backgroundImage.rect());
    const bool inside = !m_backgroundImage.isNull() && !square.isEmpty();
    if (inside && m_imageCopy) {
        try {
            m_scene->hideAllHandles();
            const QImage image = currentBackgroundImage();
            const QImage blurred = blurImageRegion(image, square, kBlurRadius, false);
            QPalette palette;
            palette.setBrush(QPalette::All, QPalette::Window, QBrush(blurred));
            m_backgroundImage = blurred;
            m_scene->setBackgroundBrush(m_backgroundImage);
            view->setPalette(palette);
        } catch (const std::exception& e) {
            qDebug() << "SelectionWindowWidget::receivedBlurToolClicked Exception: " << e.what();
        } catch (...) {
            qDebug() << "SelectionWindowWidget::receivedBlurToolClicked Unknown Exception throw!";
        }
    }
    setScrollBars(Qt::ScrollBarAsNeeded);
}

QImage SelectionWindowWidget::blurImageRegion(const QImage& image, const QRect& rect, int radius, bool alphaOnly)
{
    return blurImage(image, rect, radius, alphaOnly);
}

// ---------------------------------------------------------------------------------------
// Output actions

QImage SelectionWindowWidget::renderScreenshot()
{
    qDebug() << "SelectionWindowWidget::renderScreenshot() called";
    setScrollBars(Qt::ScrollBarAlwaysOff);
    qDebug() << "SelectionWindowWidget::renderScreenshot(): m_backgroundImage exists";
    if (!m_currentImage || m_currentImage->isNull())
        return QImage();
    QImage image = m_currentImage->copy();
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
    QDir dir(home);
    // Without a synchronised home folder there is no place to upload to: an empty text
    // would name the working directory.
    bool entered = !home.isEmpty() && dir.cd(QLatin1String(kScreenshotsFolder));
    if (!home.isEmpty() && !entered) {
        entered = dir.mkdir(QLatin1String(kScreenshotsFolder)) && dir.cd(QLatin1String(kScreenshotsFolder));
        if (entered)
            qDebug() << "Screenshot Path Created in myfiles folder: " << dir.absolutePath();
    }
    if (!entered) {
        showMessage(kTitle, tr("Can't create Brindle Screenshots folder to upload. Please try again."));
        return QString();
    }
    settings.setScreenshotFolderLocation(dir.absolutePath().toStdString());
    folder = QString::fromStdString(settings.getScreenshotFolderLocation());
    // A store that refused the value still leaves the folder just made.
    return folder.isEmpty() ? dir.absolutePath() : folder;
}

void SelectionWindowWidget::uploadScreenshot()
{
    bool done = false;
    try {
        done = uploadSteps();
    } catch (const std::exception& e) {
        qDebug() << kUploadSignature << " " << e.what();
        showMessage(kTitle, tr("Failed to upload screenshot file. Please try again."));
    } catch (...) {
        showMessage(kTitle, tr("Failed to upload screenshot file. Please try again."));
    }
    if (done) {
        QCoreApplication::quit();
        return;
    }
    // The window stays open for another try.
    setScrollBars(Qt::ScrollBarAsNeeded);
}

bool SelectionWindowWidget::uploadSteps()
{
    m_scene->hideAllHandles();
    std::fputs("SelectionWindowWidget::uploadScreenshot: Called.\n", stdout);
    std::fflush(stdout);

    const QImage image = renderScreenshot();
    emit hideAll();
    const QString name = m_actionToolbar->fileName();

    const QString folder = uploadFolder();
    if (folder.isEmpty())
        return false;
    const QDir dir(folder);
    // The name may hold no folder part: the file lands directly in "Screenshots".
    if (!isPlainFileName(name) || QFileInfo(dir.filePath(name)).absolutePath() != dir.absolutePath()) {
        showMessage(kTitle, tr("Filename [") + name + tr("] is not valid.\n File is not saved!"));
        return false;
    }
    const QString path = dir.filePath(name);
    // The folder is synchronised: a file of that name may be someone's upload.
    if (QFileInfo::exists(path)) {
        showMessage(kTitle, tr("A screenshot named [") + name +
                                tr("] already exists in the Screenshots folder. Please choose another name."));
        return false;
    }
    const QString error = PngFile::write(image, path);
    if (!error.isEmpty()) {
        qDebug() << "SelectionWindowWidget::uploadScreenshot:: File failed to save." << error;
        showMessage(kTitle, tr("Failed to upload screenshot file. Please try again."));
        return false;
    }

    emit signal_uploadImageComplete(path);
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

void SelectionWindowWidget::setSaveFileNameProvider(SaveFileNameProvider provider)
{
    m_saveFileNameProvider = std::move(provider);
}

void SelectionWindowWidget::saveScreenshot()
{
    setScrollBars(Qt::ScrollBarAlwaysOff);
    m_scene->hideAllHandles();
    qDebug() << "[SCREENSHOT] Preparing to save...";
    const QString folder = QDir::toNativeSeparators(QDir::homePath() + tr("/Pictures"));
    qDebug() << "[SCREENSHOT] Dialog should be open!";
    const QString filter = tr("%1 Files (*.%2);;All Files (*)").arg(QStringLiteral("PNG"), QStringLiteral("png"));
    QString path = m_saveFileNameProvider(this, tr("Save File"), folder, filter);
    if (path.isEmpty()) {
        finishSave();
        return;
    }

    const QString name = QFileInfo(path).fileName();
    if (ActionToolbar::containsIllegalCharacters(name)) {
        qDebug() << " contains illegal characters from file " << name;
        showMessage(kInvalidFilenameTitle, tr("Filename [") + name + tr("] is not valid.\n File is not saved!"));
        finishSave();
        return;
    }

    qDebug() << "[SCREENSHOT] Filename is not empty!";
    if (!path.endsWith(kPngSuffix))
        path += kPngSuffix;
    qDebug() << "[SCREENSHOT] Saving...";
    const QString error = PngFile::write(renderScreenshot(), path);
    if (!error.isEmpty()) {
        // The work is not lost: the window stays open for another place.
        qDebug() << "[SCREENSHOT] Save failed:" << path << error;
        showMessage(kTitle, tr("Failed to save screenshot file [") + path + tr("]: ") + error +
                                tr("\nPlease choose another folder."));
        finishSave();
        return;
    }
    qDebug() << "[SCREENSHOT] Saved.";
    QCoreApplication::quit();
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
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, &SelectionWindowWidget::printImage);
    emit hideAll();
    dialog.setModal(true);

    // The preview must come in front of this stay-on-top window.
    lower();
    const Qt::WindowFlags flags = windowFlags();
    setWindowFlags((flags & ~Qt::WindowStaysOnTopHint) | Qt::CustomizeWindowHint);

    if (dialog.exec() != QDialog::Accepted)
        emit showAll();

    setWindowFlags(flags | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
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
    QCoreApplication::quit();
    qDebug() << "[SCREENSHOT] Found Nessa Quorl. Killed her.";
}

// ---------------------------------------------------------------------------------------
// System-state log

SystemState SelectionWindowWidget::currentSystemState() const
{
    // The toolbars' windows are reported even while they are hidden.
    return SystemState{m_editMode, QString::fromStdString(Settings().getScreenshotSelectedColor()), QCursor::pos(),
                       m_editToolbar->geometry(), m_actionToolbar->geometry()};
}

void SelectionWindowWidget::handle_systemStateLog(Basin::DumpDetail detail)
{
    SystemStateLog::handleRequest(detail, [this] { return currentSystemState(); });
}

bool SelectionWindowWidget::writeSystemStateLog()
{
    return SystemStateLog::append(currentSystemState());
}
