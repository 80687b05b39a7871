#include "screenshot/overlay/Manager.h"

#include "common/chatter_lib/LogLine.h"
#include "screenshot/editor/SelectionWindowWidget.h"
#include "screenshot/overlay/Crosshairs.h"
#include "screenshot/overlay/SelectionWidget.h"
#include "screenshot/overlay/UnselectedHighlightedWidget.h"
#include "screenshot/widgets/EventLoop.h"
#include "screenshot/widgets/SimpleBorder.h"
#include "screenshot/widgets/WindowGeometry.h"

#include <QColor>
#include <QCoreApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyle>

#include <cmath>
#include <iostream>

namespace {

const QColor kSelectionColour(69, 213, 248, 255);
constexpr int kSelectionBorderWidth = 4;
constexpr int kHoverBorderWidth = 2;
constexpr int kCrosshairsWidth = 1;
// The hover patch sits inside its border; a clicked monitor is selected inside the
// selection border.
constexpr int kHoverInset = 2;
constexpr int kScreenSelectionInset = 4;
const char kUnpaintedText[] =
    "The screenshot overlay cannot be shown: too little memory for its window";
// Scale factors up to this count as 1.
constexpr double kScaleTolerance = 1.001;

}  // namespace

Manager::Manager(QObject* parent) : QObject(parent), m_backdrop(nullptr)
{
    m_highlight = new UnselectedHighlightedWidget(&m_backdrop);
    m_selection = new SelectionWidget(&m_backdrop);
    m_crosshairs = new Crosshairs(&m_backdrop);
    m_desktopRect = WindowGeometry::zovodevGeometry();
    m_hoverBorder = new SimpleBorder(&m_backdrop);
    m_selectionBorder = new SimpleBorder(&m_backdrop);

    m_backdrop.setGeometry(m_desktopRect);

    m_selectionBorder->setWidth(kSelectionBorderWidth);
    m_selectionBorder->setBrush(QBrush(kSelectionColour, Qt::SolidPattern));
    m_selectionBorder->setCapStyle(Qt::RoundCap);
    m_selectionBorder->setJoinStyle(Qt::RoundJoin);
    m_selectionBorder->resizeByBorder(true);
    m_selection->attachBorder(m_selectionBorder);

    m_crosshairs->setWidth(kCrosshairsWidth);
    m_crosshairs->setBrush(QBrush(kSelectionColour, Qt::SolidPattern));

    m_hoverBorder->setWidth(kHoverBorderWidth);
    m_hoverBorder->setBrush(QBrush(Qt::red, Qt::SolidPattern));
    m_hoverBorder->setPenStyle(Qt::DotLine);
    m_highlight->attachBorder(m_hoverBorder);

    connect(m_selection, SIGNAL(signal_showCapturedWindow(QString, QSize)), this,
            SLOT(showCapturedWindow(QString, QSize)));
    // An overlay that cannot be painted shows nothing yet holds the keyboard: the program
    // ends instead, saying why.
    connect(&m_backdrop, &BackdropWidget::paintFailed, this, [] {
        std::cerr << kUnpaintedText << std::endl;
        qWarning() << kUnpaintedText;
        runInEventLoop([] { QCoreApplication::exit(1); });
    });
}

Manager::~Manager()
{
    for (const QPointer<SelectionWindowWidget>& editor : m_editors)
        delete editor.data();
}

QList<SelectionWindowWidget*> Manager::editors() const
{
    QList<SelectionWindowWidget*> open;
    for (const QPointer<SelectionWindowWidget>& editor : m_editors) {
        if (editor)
            open.append(editor.data());
    }
    return open;
}

bool Manager::captureScreen()
{
    QPixmap pixmap;
    WindowGeometry::grabZovodev(pixmap);
    if (pixmap.isNull())
        return false;

    // The grab is brought to the overlay's size: the scale is the grab's pixels per
    // desktop coordinate. The program works in device pixels (the display's own scale is
    // WindowGeometry::dpiScaleY), so this stays 1 unless the grab came out larger.
    const double scale =
        m_desktopRect.width() > 0 ? double(pixmap.width()) / m_desktopRect.width() : 1.0;
    if (scale > kScaleTolerance) {
        logDebug() << "Scaling the screenshot down by factor of " << scale;
        pixmap = pixmap.scaled(static_cast<int>(std::lround(pixmap.width() / scale)),
                               static_cast<int>(std::lround(pixmap.height() / scale)),
                               Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }

    // The grab shares its pixels with the image. The overlay paints from 32-bit RGB and
    // from 24-bit RGB (the grab packed, a quarter smaller while the overlay is up); a grab
    // in another layout is converted once, here.
    m_colour = pixmap.toImage();
    pixmap = QPixmap();
    if (m_colour.format() != QImage::Format_RGB32 && m_colour.format() != QImage::Format_ARGB32 &&
        m_colour.format() != QImage::Format_RGB888)
        m_colour.convertTo(m_colour.hasAlphaChannel() ? QImage::Format_ARGB32
                                                      : QImage::Format_RGB32);
    // The backdrop paints the grey from the true colours: no grey copy is kept.
    m_backdrop.setBackgroundImage(&m_colour);
    m_highlight->setImage(&m_colour);
    m_selection->setBackgroundImage(&m_colour);

    m_snapList = WindowGeometry::snapRects();

    connect(&m_backdrop, &BackdropWidget::mouseMoved, m_crosshairs, &Crosshairs::mouseMovedSlot);
    connect(m_highlight, &ChildWidget::mouseMoved, m_crosshairs, &Crosshairs::mouseMovedSlot);
    // The grey overlay's window goes while the overlay is hidden for a capture and comes
    // back when the capture could not be saved and the overlay is shown again.
    connect(m_selection, &SelectionWidget::hideAll, &m_backdrop, &QWidget::hide);
    connect(m_selection, &SelectionWidget::hideAll, this, &Manager::releaseBackdrop);
    connect(m_selection, &SelectionWidget::showAll, this, &Manager::restoreBackdrop);
    connect(m_selection, &SelectionWidget::showAll, &m_backdrop, &QWidget::show);

    connectWidget(&m_backdrop);
    connectWidget(m_highlight);
    connectWidget(m_crosshairs);
    return true;
}

void Manager::connectWidget(QWidget* widget)
{
    // By signature: the backdrop and the child widgets share the signals' names only.
    connect(widget, SIGNAL(mouseMoved(QWidget*, QMouseEvent*)), this,
            SLOT(mouseMoved(QWidget*, QMouseEvent*)));
    connect(widget, SIGNAL(mousePressed(QWidget*, QMouseEvent*)), this,
            SLOT(mousePressed(QWidget*, QMouseEvent*)));
    connect(widget, SIGNAL(mouseReleased(QWidget*, QMouseEvent*)), this,
            SLOT(mouseReleased(QWidget*, QMouseEvent*)));
    connect(widget, SIGNAL(mouseDoubleClick(QWidget*, QMouseEvent*)), this,
            SLOT(mouseDoubleClick(QWidget*, QMouseEvent*)));
    connect(widget, SIGNAL(keyPress(QWidget*, QKeyEvent*)), this,
            SLOT(globalKeyPress(QWidget*, QKeyEvent*)));
}

void Manager::activate()
{
    // X11 maps first: a window can take the input focus only once it is viewable.
    m_backdrop.show();
    m_backdrop.raise();
    m_backdrop.activateWindow();
    m_backdrop.setFocus(Qt::ActiveWindowFocusReason);

    m_crosshairs->show();
    m_crosshairs->raise();
    m_crosshairs->resize(m_backdrop.size());
}

QRect Manager::desktopArea() const
{
    return QRect(QPoint(0, 0), m_desktopRect.size());
}

void Manager::handleMouseMove(const QPoint& global)
{
    if (m_backdrop.isHidden())
        return;
    const QPoint p = WindowGeometry::toZovodev(global);
    if (p == m_lastMovePoint)
        return;
    m_lastMovePoint = p;
    if (m_selection->isVisible())
        return;

    m_crosshairs->show();
    if (m_pressed) {
        if ((p - m_pressPoint).manhattanLength() <= kClickDistance)
            return;
        m_highlight->setRect(m_crosshairs, WindowGeometry::rectFromPoints(p, m_pressPoint));
        return;
    }

    const QRect fallback = desktopArea();
    const SnapRect snapped = WindowGeometry::rectUnderPoint(&m_snapList, fallback, p.x(), p.y());
    // Over no window: the highlight stays where it was.
    if (snapped.rect == fallback)
        return;
    const QRect inside =
        snapped.rect.adjusted(kHoverInset, kHoverInset, -kHoverInset, -kHoverInset);
    // Compared with the patch's own geometry, so that moves within one window neither
    // restack nor repaint it.
    if (m_highlight->isHidden() || m_highlight->geometry() != inside) {
        m_highlight->setGeometry(inside);
        m_highlight->show();
        m_highlight->stackUnder(m_crosshairs);
    }
}

void Manager::mouseMoved(QWidget*, QMouseEvent* event)
{
    handleMouseMove(event->globalPosition().toPoint());
}

void Manager::mousePressed(QWidget*, QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_pressPoint = WindowGeometry::toZovodev(event->globalPosition().toPoint());
    m_selection->setStartPoint(m_pressPoint);
    m_selection->hide();
    m_crosshairs->show();
    m_backdrop.setFocus(Qt::OtherFocusReason);
    m_selection->setCursor(Qt::OpenHandCursor);
}

void Manager::mouseReleased(QWidget*, QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    if (event->button() == Qt::RightButton) {
        m_selection->hide();
        m_crosshairs->show();
        m_backdrop.setFocus(Qt::OtherFocusReason);
        m_pressed = false;
        m_pressPoint = WindowGeometry::toZovodev(global);
        handleMouseMove(global);
        return;
    }
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;

    m_pressed = false;
    const QPoint p = WindowGeometry::toZovodev(global);
    QRect rect;
    if ((p - m_pressPoint).manhattanLength() <= kClickDistance) {
        const SnapRect snapped =
            WindowGeometry::rectUnderPoint(&m_snapList, desktopArea(), p.x(), p.y());
        // A window reaching past the desktop's edge is selected as far as it shows: the
        // capture holds only pixels the user saw.
        rect = snapped.rect & desktopArea();
        if (snapped.name == QLatin1String("screen"))
            rect.adjust(kScreenSelectionInset, kScreenSelectionInset, -kScreenSelectionInset,
                        -kScreenSelectionInset);
    } else {
        rect = WindowGeometry::rectFromPoints(p, m_pressPoint);
        m_selection->setStartPoint(m_pressPoint);
    }
    m_selection->clearScene();
    m_selection->setGeometry(rect);
    m_selection->show();
    m_crosshairs->hide();
    // A rubber band of a quick drag may still wait for the refresh tick: it must not come
    // back over the selection.
    m_highlight->clearPendingRect();
    m_highlight->hide();
}

void Manager::mouseDoubleClick(QWidget*, QMouseEvent*) {}

void Manager::globalKeyPress(QWidget*, QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape)
        return;
    if (!m_selection->isVisible()) {
        runInEventLoop([] { QCoreApplication::quit(); });
        return;
    }
    m_selection->clearScene();
    m_selection->hide();
    m_crosshairs->show();
    m_backdrop.setFocus(Qt::OtherFocusReason);
}

void Manager::showCapturedWindow(QString path, QSize size)
{
    // A window of its own, without a parent: it stays when the overlay is hidden. It is
    // deleted when closed, and at the latest with the Manager.
    // The capture's own image when it comes from the selection: the file just written is
    // not decoded again.
    Q_UNUSED(size);
    const QImage capture = m_selection->takeCapture(path);
    // The capture file is written: nothing shows the overlay again, so its desktop images
    // go before the editing window takes its own memory.
    releaseDesktopImages();
    auto* editor = new SelectionWindowWidget(path, capture, nullptr);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editors.removeAll(nullptr);
    m_editors.append(editor);
    connect(this, SIGNAL(signal_systemStateLog(Basin::DumpDetail)), editor,
            SLOT(handle_systemStateLog(Basin::DumpDetail)));
    connect(this, SIGNAL(signal_closeAllDialog()), editor, SLOT(close()));
    connect(editor, SIGNAL(signal_uploadImageComplete(QString)), this,
            SIGNAL(signal_uploadImageComplete(QString)));
    editor->show();
}

void Manager::releaseBackdrop()
{
    // No palette holds the grey (it is painted from the colour image), so the styles have
    // nothing to forget here; the window and its backing store go.
    m_backdrop.setBackgroundImage(nullptr);
    if (m_backdrop.isHidden())
        m_backdrop.releaseNativeWindow();
}

void Manager::restoreBackdrop()
{
    if (m_backdrop.backgroundImage() || m_colour.isNull())
        return;
    m_backdrop.setBackgroundImage(&m_colour);
}

void Manager::forgetStyledPalettes(QWidget* root)
{
    // A widget with a style sheet is given a palette by its style, which keeps the palette
    // the widget had before, brushes inherited from the overlay's widgets included: those
    // would hold the desktop image. Polishing again replaces what the style kept by the palette the
    // widget has now.
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        QStyle* style = widget->style();
        style->unpolish(widget);
        style->polish(widget);
    }
}

void Manager::releaseDesktopImages()
{
    m_selection->setBackgroundImage(nullptr);
    m_highlight->setImage(nullptr);
    m_colour = QImage();
    releaseBackdrop();
    // The selection's children inherited its brush of the colour image.
    forgetStyledPalettes(&m_backdrop);
}

void Manager::closeAllDialogs()
{
    Q_EMIT signal_closeAllDialog();
    // Not deleteLater(): the program body owns the Manager on its stack.
    m_backdrop.hide();
}
