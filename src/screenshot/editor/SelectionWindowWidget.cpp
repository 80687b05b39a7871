// The editing window: construction and layout around the capture, its bars, the window
// drag and the events that keep the bars beside it.
#include "screenshot/editor/SelectionWindowWidget.h"

#include "common/settings/Settings.h"
#include "screenshot/editor/EditingWindowMessage.h"
#include "screenshot/editor/PngSaveDialog.h"
#include "screenshot/editor/Ui_SelectionWindowWidget.h"
#include "screenshot/image/ImageRegion.h"
#include "screenshot/widgets/AbstractBorder.h"
#include "screenshot/widgets/StyleSheets.h"
#include "screenshot/widgets/WidgetResources.h"
#include "screenshot/widgets/WindowGeometry.h"
#include "screenshot/widgets/annotations/AnnotationInterface.h"
#include "screenshot/widgets/toolbars/ActionToolbar.h"
#include "screenshot/widgets/toolbars/EditToolbar.h"
#include "screenshot/widgets/toolbars/PopupWindowWidget.h"

#include <QAction>
#include <QDateTime>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPrinter>
#include <QScreen>

#include <algorithm>

namespace {

// A colour setting with nothing stored starts as this red.
const char kDefaultColour[] = "255,0,4";
const QColor kDefaultColourValue(255, 0, 4, 255);
// The action toolbar's right edge stays this far left of the window's.
constexpr int kActionToolbarRightGap = 1;
// Where the editing window opens when it fits there with its toolbars.
constexpr QPoint kWindowOrigin(100, 100);

}  // namespace

SelectionWindowWidget::SelectionWindowWidget(const QString& imageFileFullPath, QSize,
                                             QWidget* parent)
    : SelectionWindowWidget(imageFileFullPath, QImage(), parent)
{
}

SelectionWindowWidget::SelectionWindowWidget(const QString& imageFileFullPath,
                                             const QImage& capture, QWidget* parent)
    : QWidget(parent), m_scene(std::make_shared<AnnotationInterface>()),
      m_actionToolbar(std::make_shared<ActionToolbar>(nullptr)),
      m_editToolbar(std::make_shared<EditToolbar>(nullptr)),
      m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution)),
      m_saveFileNameProvider(&PngSaveDialog::getSaveFileName),
      ui(std::make_unique<Ui_SelectionWindowWidget>()), m_screenRects(WindowGeometry::screenRects())
{
    m_styleSheet = StyleSheets::get(QStringLiteral("screenshot_popup"));

    ui->setupUi(this);
    setObjectName(QStringLiteral("SelectionWindowWidget"));
    setWindowIcon(productIcon());
    setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                   Qt::WindowStaysOnTopHint);
    setWindowTitle(QString::fromLatin1(EditingWindowMessage::kTitle));
    setStyleSheet(m_styleSheet);

    const qint64 seconds = QDateTime::currentMSecsSinceEpoch() / 1000;
    m_actionToolbar->setFileName(tr("[Choose filename...]"), defaultFileName(seconds));

    connectToolbars();

    QGraphicsView* view = ui->graphicsView;
    view->setInteractive(true);
    view->setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
    view->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                         QPainter::SmoothPixmapTransform);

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
    // The desktop is kept in 24 bits while the overlay is up; the editing window paints,
    // blurs and annotates in the display's 32 bits, converted once here, so that its views
    // and caches do not each make a 32-bit copy of their own.
    if (m_backgroundImage.format() == QImage::Format_RGB888)
        m_backgroundImage.convertTo(QImage::Format_RGB32);
    setBackgroundImage(&m_backgroundImage);

    view->installEventFilter(this);
    ui->label_bg->installEventFilter(this);
    m_imagePath = imageFileFullPath;
}

SelectionWindowWidget::~SelectionWindowWidget() = default;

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
    connect(action, &ActionToolbar::copyScreenToClipboard, this,
            &SelectionWindowWidget::copyScreenshotToClipboard);

    EditToolbar* edit = m_editToolbar.get();
    connect(edit, &EditToolbar::addTextToggle, this, &SelectionWindowWidget::addTextToggle);
    connect(edit, &EditToolbar::addArrowToggle, this, &SelectionWindowWidget::addArrowToggle);
    connect(edit, &EditToolbar::addFrameToggle, this, &SelectionWindowWidget::addFrameToggle);
    connect(edit, &EditToolbar::addHighlightToggle, this,
            &SelectionWindowWidget::addHighlightToggle);
    connect(edit, &EditToolbar::cancelScreen, this, &SelectionWindowWidget::cancelScreenshot);
    connect(edit, &EditToolbar::addBlurToolToggle, this, &SelectionWindowWidget::addBlurToogle);
    connect(edit, &EditToolbar::addColorDialogToggle, this,
            &SelectionWindowWidget::showColorDialog);
    connect(edit, &EditToolbar::undoButtonToggle, this,
            &SelectionWindowWidget::handle_undoButtonToggle);
    connect(edit, &EditToolbar::redoButtonToggle, this,
            &SelectionWindowWidget::handle_redoButtonToggle);
    connect(this, &SelectionWindowWidget::signal_setUndoOverlayButtonChecked, edit,
            &EditToolbar::handleSetUndoOverlayButtonChecked);
}

void SelectionWindowWidget::createActions()
{
    const QString deleteTip = tr("Delete item from screenshot");
    m_deleteAction = new QAction(tr("&Delete"), this);
    m_deleteAction->setShortcut(QKeySequence::Delete);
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

    const QRect available = workArea();
    qDebug() << "Current destkop width: " << available.width();
    qDebug() << "Current destkop height: " << available.height();

    setScrollBars(Qt::ScrollBarAlwaysOff);
    QSize viewSize = image->size();
    if (image->width() >= available.width() - kScreenMargin) {
        setScrollBars(Qt::ScrollBarAsNeeded);
        viewSize.setWidth(image->width() - kWideImageCut);
    }
    if (image->height() >= available.height() - kScreenMargin)
        viewSize.setHeight(image->height() - kTallImageCut);
    const QSize wholeView = viewSize;
    const QRect window = fitIntoWorkArea(available, &viewSize);
    if (viewSize != wholeView)
        setScrollBars(Qt::ScrollBarAsNeeded);
    applyLayout(viewSize, window);

    QGraphicsView* view = ui->graphicsView;
    view->setAlignment(Qt::AlignHCenter);
    view->setScene(m_scene.get());
    view->setParent(this);
    // No background cache: the scene's background is the image itself, drawn straight from
    // its pixels, and a cache would hold a second copy of the whole view (29 MB at 4K).
    view->setCacheMode(QGraphicsView::CacheNone);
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

QRect SelectionWindowWidget::workArea() const
{
    const QScreen* screen = QGuiApplication::screenAt(kWindowOrigin);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(kWindowOrigin, QSize());
}

int SelectionWindowWidget::actionToolbarWidening(const QSize& view) const
{
    // The action toolbar hangs below the window's right end and the edit toolbar left
    // of the window: a narrow capture would put the one over the other. The window is
    // made wide enough for the action toolbar to start at its left edge; wider captures
    // keep their geometry.
    const int fixedWidth = view.width() + m_editToolbar->width() / 2 + m_viewOffsetX - 3;
    return std::max(0, m_actionToolbar->width() + kActionToolbarRightGap + 1 - fixedWidth);
}

QSize SelectionWindowWidget::windowSizeFor(const QSize& view) const
{
    return QSize(
        view.width() + m_editToolbar->width() / 2 + m_viewOffsetX - 3 + actionToolbarWidening(view),
        view.height() + m_actionToolbar->height() / 2 + m_viewOffsetY - 1);
}

QRect SelectionWindowWidget::layoutBounds(const QRect& window) const
{
    // Where placeInsideSelectionArea puts the two toolbars beside this window.
    const QRect action(
        QPoint(window.right() - m_actionToolbar->width() - kActionToolbarRightGap, window.bottom()),
        m_actionToolbar->size());
    const QRect edit(QPoint(window.x() - m_editToolbar->width(), window.y() - 2),
                     m_editToolbar->size());
    return window.united(action).united(edit);
}

QRect SelectionWindowWidget::fitIntoWorkArea(const QRect& area, QSize* view) const
{
    QRect window(kWindowOrigin, windowSizeFor(*view));
    QRect bounds = layoutBounds(window);
    if (area.isEmpty() || area.contains(bounds))
        return window;
    // Too large for the work area: the view gives up what the window and its toolbars
    // need (the image scrolls in it), down to one pixel.
    const int tooWide = bounds.width() - area.width();
    const int tooTall = bounds.height() - area.height();
    if (tooWide > 0)
        view->setWidth(std::max(1, view->width() - tooWide));
    if (tooTall > 0)
        view->setHeight(std::max(1, view->height() - tooTall));
    window.setSize(windowSizeFor(*view));
    bounds = layoutBounds(window);
    // Then window and toolbars together move the least distance into the work area.
    const QRect moved = WindowGeometry::moveInside(bounds, area);
    return window.translated(moved.topLeft() - bounds.topLeft());
}

void SelectionWindowWidget::applyLayout(const QSize& view, const QRect& window)
{
    ui->graphicsView->setGeometry(QRect(QPoint(m_viewOffsetX, m_viewOffsetY), view));
    ui->graphicsView->setFixedSize(view);
    const int widening = actionToolbarWidening(view);
    ui->label_bg->setGeometry(0, 0, view.width() + m_editToolbar->width() + widening,
                              view.height() + m_actionToolbar->height());
    // The geometry the form gives before the window's fixed size takes over.
    setGeometry(window.x(), window.y(), view.width() + m_editToolbar->width() / 2 + widening,
                view.height() + m_actionToolbar->height() / 2);
    setFixedSize(window.size());
    ui->label_bg_top->setGeometry(3, 3, width() - 7, height() - 7);
}

void SelectionWindowWidget::updateBackgroundPalette()
{
    setScrollBars(Qt::ScrollBarAlwaysOff);
    if (m_currentImage) {
        const QRect viewRect(m_viewOffsetX, m_viewOffsetY, ui->graphicsView->width(),
                             ui->graphicsView->height());
        QPalette palette = this->palette();
        palette.setBrush(QPalette::All, backgroundRole(),
                         QBrush(ImageRegion::shared(*m_currentImage, viewRect)));
        setPalette(palette);
    }
    setScrollBars(Qt::ScrollBarAsNeeded);
}

void SelectionWindowWidget::placeInsideSelectionArea()
{
    const QRect window = geometry();
    qDebug() << "Placing action toolbar inside the selection area.";
    m_actionToolbar->move(window.right() - m_actionToolbar->width() - kActionToolbarRightGap,
                          window.bottom());
    qDebug() << "Placing edit toolbar inside the selection area.";
    m_editToolbar->move(window.x() - m_editToolbar->width(), window.y() - 2);
}

void SelectionWindowWidget::toolbarPlacementMgr()
{
    placeInsideSelectionArea();
}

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

void SelectionWindowWidget::hideToolbars()
{
    m_actionToolbar->setVisible(false);
    m_editToolbar->setVisible(false);
    m_toolbarsVisible = false;
}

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
    qDebug() << "SelectionWindowWidget::clearScene(): called";
    m_scene->deleteCurrentObject();
    m_scene->clear();
}

void SelectionWindowWidget::attachBorder(AbstractBorder* border)
{
    if (!border)
        return;
    connect(border, &AbstractBorder::mousePressed, this,
            &SelectionWindowWidget::borderMousePressed);
    connect(border, &AbstractBorder::mouseReleased, this,
            &SelectionWindowWidget::borderMouseReleased);
}

void SelectionWindowWidget::detachBorder() {}

void SelectionWindowWidget::borderMousePressed(QWidget*, QMouseEvent*)
{
    hideToolbars();
}

void SelectionWindowWidget::borderMouseReleased(QWidget*, QMouseEvent*)
{
    m_scene->setSceneRect(0, 0, m_currentImage->width(), m_currentImage->height());
    m_scene->update();
    showToolbars();
    raise();
}

bool SelectionWindowWidget::eventFilter(QObject* watched, QEvent* event)
{
    return QWidget::eventFilter(watched, event);
}

void SelectionWindowWidget::mousePressEvent(QMouseEvent* event)
{
    m_imageWindowPos = QPoint(0, 0);
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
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
            move(m_pressWindowPos + (WindowGeometry::toZovodev(event->globalPosition().toPoint()) -
                                     m_pressZovodevPos));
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
        if (!m_toolbarsVisible)
            forceShowToolbars();
        raise();
    }
    setCursor(Qt::OpenHandCursor);
    QWidget::mouseReleaseEvent(event);
}

void SelectionWindowWidget::showEvent(QShowEvent* event)
{
    m_editMode = EDIT_MODE_NORMAL;
    if (!m_toolbarsVisible)
        forceShowToolbars();
    setVisible(true);
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    QWidget::showEvent(event);
}

void SelectionWindowWidget::hideEvent(QHideEvent* event)
{
    qDebug() << "SelectionWindowWidget::hideEvent(): called";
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
        m_scene->adjustAnnotationPos(
            QPoint(m_imageWindowPos.x() - x(), m_imageWindowPos.y() - y()));
    updateBackgroundPalette();
    QWidget::resizeEvent(event);
}

// ---------------------------------------------------------------------------------------
// Tools and annotation controls
