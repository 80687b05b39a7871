/*
 * Rectangles given to setRect wait for a timer tick, so a burst of calls costs one geometry change
 * per interval. Applying one causes move and resize events, which refill the background brush from
 * the image. A geometry set directly on the widget takes the same path without waiting for the
 * timer.
 */
#include "screenshot/overlay/UnselectedHighlightedWidget.h"

#include "screenshot/image/ImageRegion.h"

#include <QBrush>
#include <QDebug>
#include <QPalette>

UnselectedHighlightedWidget::UnselectedHighlightedWidget(QWidget* parent, int refreshIntervalMs)
    : ChildWidget(parent), m_refreshInterval(refreshIntervalMs)
{
    setMouseTracking(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, &UnselectedHighlightedWidget::UpdateDisplay);
    m_refreshTimer.start(m_refreshInterval);
}

void UnselectedHighlightedWidget::setImage(const QImage* image)
{
    m_image = image;
    // Forgetting the copied geometry forces a fresh copy; otherwise a new image at an unchanged
    // position would leave the old pixels showing.
    m_paletteRect = QRect();
    // Without an image the patch lets go of the pixels it showed.
    if (!image)
        setPalette(QPalette());
    setHighlightGeometry();
}

void UnselectedHighlightedWidget::setRect(QWidget* stackUnder, QRect rect)
{
    m_stackUnder = stackUnder;
    // A second call before the tick overwrites the first, so only the latest rectangle is applied.
    m_pendingRect = rect;
    m_pending = 1;
}

void UnselectedHighlightedWidget::UpdateDisplay()
{
    if (!m_pending)
        return;
    qDebug() << "UnselectedHighlightedWidget::UpdateDisplay() !!!!!!!!";
    setGeometry(m_pendingRect);
    show();
    // The guarded pointer is null if that widget was destroyed between setRect and this tick.
    if (m_stackUnder)
        stackUnder(m_stackUnder);
    m_pending = 0;
}

void UnselectedHighlightedWidget::moveEvent(QMoveEvent* event)
{
    setHighlightGeometry();
    ChildWidget::moveEvent(event);
}

void UnselectedHighlightedWidget::resizeEvent(QResizeEvent* event)
{
    setHighlightGeometry();
    ChildWidget::resizeEvent(event);
}

void UnselectedHighlightedWidget::setHighlightGeometry()
{
    // A geometry change sends a move and a resize event; the pixels are copied once.
    if (!m_image || geometry() == m_paletteRect)
        return;
    m_paletteRect = geometry();
    QPalette palette;
    palette.setBrush(backgroundRole(), QBrush(ImageRegion::shared(*m_image, geometry())));
    setPalette(palette);
}

void UnselectedHighlightedWidget::clearPendingRect()
{
    m_pending = 0;
    m_pendingRect = QRect();
}
