// The editing window's blur tool: squares of the image under the pointer blurred while it drags.
#include "screenshot/editor/SelectionWindowWidget.h"

#include "screenshot/editor/Ui_SelectionWindowWidget.h"
#include "screenshot/image/ImageRegion.h"
#include "screenshot/widgets/annotations/AnnotationInterface.h"
#include "screenshot/widgets/annotations/BlurImage.h"

#include <QGraphicsView>
#include <QPalette>

void SelectionWindowWidget::receivedBlurToolClicked(QPointF scenePos)
{
    m_blurPos = scenePos;
    drawBlurArea();
}

void SelectionWindowWidget::receivedBlurToolUnClicked() {}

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
    qDebug() << "drawBlurArea insideGeom: x: " << x() << " y: " << y()
             << " width: " << view->width() << " height: " << view->height();
    qDebug() << "drawBlurArea scenPosBlur: x: " << m_blurPos.x() << " y: " << m_blurPos.y();

    // The square under the pointer, clipped to the image: compared with the image and
    // not with the view, so that the parts of a large image that are scrolled into view
    // can be blurred up to its right and bottom edges.
    const QRect square = QRect(static_cast<int>(m_blurPos.x()), static_cast<int>(m_blurPos.y()),
                               kBlurSquare, kBlurSquare)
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

QImage SelectionWindowWidget::blurImageRegion(const QImage& image, const QRect& rect, int radius,
                                              bool alphaOnly)
{
    return blurImage(image, rect, radius, alphaOnly);
}

// ---------------------------------------------------------------------------------------
// Output actions
