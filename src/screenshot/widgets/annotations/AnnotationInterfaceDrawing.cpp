// The scene's drawing: a press starts the annotation of the mode, a move drags it out, a
// release keeps it when it is large enough.
#include "screenshot/widgets/annotations/AnnotationInterface.h"

#include "screenshot/widgets/annotations/AnnotationArrow.h"
#include "screenshot/widgets/annotations/AnnotationFrame.h"
#include "screenshot/widgets/annotations/AnnotationHandle.h"
#include "screenshot/widgets/annotations/AnnotationHighlight.h"
#include "screenshot/widgets/annotations/AnnotationText.h"
#include "screenshot/widgets/annotations/AnnotationTextBox.h"
#include "screenshot/widgets/annotations/AnnotationVisit.h"

#include <QDebug>
#include <QGraphicsSceneMouseEvent>
#include <QSet>
#include <QTransform>

#include <array>
#include <exception>
#include <memory>

namespace {

// Four corner handles for `r`, in clockwise order from the top-left.
std::array<std::unique_ptr<AnnotationHandle>, 4> makeCornerHandles(const QRectF& r)
{
    return {
        std::make_unique<AnnotationHandle>(QPointF(r.x(), r.y()), AnnotationHandle::TOP_LEFT),
        std::make_unique<AnnotationHandle>(QPointF(r.x() + r.width(), r.y()),
                                           AnnotationHandle::TOP_RIGHT),
        std::make_unique<AnnotationHandle>(QPointF(r.x() + r.width(), r.y() + r.height()),
                                           AnnotationHandle::BOTTOM_RIGHT),
        std::make_unique<AnnotationHandle>(QPointF(r.x(), r.y() + r.height()),
                                           AnnotationHandle::BOTTOM_LEFT),
    };
}

// Builds a rectangle annotation around its corner handles; afterwards the handles
// belong to it as child items.
template <typename Item>
std::unique_ptr<Item> makeWithCorners(std::array<std::unique_ptr<AnnotationHandle>, 4>& c)
{
    auto item = std::make_unique<Item>(c[0].get(), c[1].get(), c[2].get(), c[3].get());
    for (std::unique_ptr<AnnotationHandle>& handle : c)
        static_cast<void>(handle.release());
    return item;
}

bool exceedsMinimum(const QRectF& r)
{
    return r.width() > AnnotationInterface::kMinRectExtent ||
           r.height() > AnnotationInterface::kMinRectExtent;
}

}  // namespace

bool AnnotationInterface::eventFilter(QObject* watched, QEvent* event)
{
    m_mouseInScene = event->type() == QEvent::GraphicsSceneMousePress;
    return QGraphicsScene::eventFilter(watched, event);
}

void AnnotationInterface::clearSelectionAndFocus()
{
    clearSelection();
    setFocusItem(nullptr);
}

void AnnotationInterface::addNewAnnotation(QGraphicsItem* item)
{
    addItem(item);
    m_undoList.append(item);
    Q_EMIT signal_setUndoOverlayButtonChecked();
}

void AnnotationInterface::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A preview still present at a press means its release never arrived (the grab
    // went elsewhere): drop it so that it cannot stay behind as a stray item.
    dropPreviews();
    clearAllSelection();

    const QPointF position = event->scenePos();
    // A press on an existing annotation selects, moves or edits it, never starts one.
    if (itemAt(position, QTransform()) || isAnyItemHovered()) {
        QGraphicsScene::mousePressEvent(event);
        return;
    }

    switch (m_mode) {
    case MODE_ARROW:
        event->accept();
        startArrow(position);
        return;
    case MODE_FRAME:
        event->accept();
        startFrame(position);
        return;
    case MODE_HIGHLIGHT:
        event->accept();
        startHighlight(position);
        return;
    case MODE_TEXT: placeTextBox(position); break;
    case MODE_BLUR:
        Q_EMIT blurToolClicked(position);
        event->accept();
        startBlur(position);
        return;
    default: break;
    }

    m_textBoxFocus = false;
    // In text mode this delivers the press to the new box's text.
    QGraphicsScene::mousePressEvent(event);
}

void AnnotationInterface::startArrow(QPointF position)
{
    clearSelectionAndFocus();
    m_pressPoint = position;
    auto arrow = std::make_unique<AnnotationArrow>();
    arrow->setColor(m_color);
    arrow->updatePen();
    arrow->setLine(QLineF(position, m_pressPoint));
    m_arrowPreview = arrow.get();
    addItem(arrow.release());
}

void AnnotationInterface::startFrame(QPointF position)
{
    clearSelectionAndFocus();
    m_pressPoint = position;
    auto frame = std::make_unique<AnnotationFrame>();
    if (m_frame)
        frame->setFrameFlag(true);
    if (m_fill)
        frame->setFillFlag(true);
    frame->setColor(m_color);
    frame->updatePenAndBrush();
    frame->setRect(QRectF(m_pressPoint, QSizeF(0, 0)).normalized());
    m_framePreview = frame.get();
    addItem(frame.release());
}

void AnnotationInterface::startHighlight(QPointF position)
{
    clearSelectionAndFocus();
    m_pressPoint = position;
    auto highlight = std::make_unique<AnnotationHighlight>();
    highlight->setColor(m_color);
    highlight->updateBrush();
    highlight->setRect(QRectF(m_pressPoint, QSizeF(0, 0)).normalized());
    m_highlightPreview = highlight.get();
    addItem(highlight.release());
}

void AnnotationInterface::placeTextBox(QPointF position)
{
    if (m_textBoxFocus || !selectedItems().isEmpty()) {
        setFocusItem(nullptr);
        clearSelection();
        m_textBoxFocus = false;
    }
    auto box = std::make_unique<AnnotationTextBox>();
    box->setPos(position);
    AnnotationText* text = box->text();
    QFont placeholderFont;
    placeholderFont.setStyle(QFont::StyleItalic);
    placeholderFont.setPointSize(kPlaceholderPointSize);
    text->setFont(placeholderFont);
    text->setDefaultTextColor(Qt::darkGray);
    text->setPlainText(QString::fromLatin1(kPlaceholder));
    box->setColor(m_color);
    connect(text, &AnnotationText::hasFocusSignal, this, &AnnotationInterface::textBoxHasFocus);
    addNewAnnotation(box.release());
}

void AnnotationInterface::startBlur(QPointF position)
{
    clearSelectionAndFocus();
    m_blurActive = true;
    m_pressPoint = position;
}

void AnnotationInterface::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    const QPointF position = event->scenePos();
    const QRectF dragged = QRectF(m_pressPoint, position).normalized();
    if (m_mode == MODE_FRAME && m_framePreview)
        m_framePreview->setRect(dragged);
    else if (m_mode == MODE_HIGHLIGHT && m_highlightPreview)
        m_highlightPreview->setRect(dragged);
    // The head is drawn at the first point, where the pointer is.
    if (m_mode == MODE_ARROW && m_arrowPreview)
        m_arrowPreview->setLine(QLineF(position, m_pressPoint));
    if (m_mode == MODE_BLUR && m_blurActive)
        Q_EMIT blurToolClicked(position);
    QGraphicsScene::mouseMoveEvent(event);
}

void AnnotationInterface::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    const QPointF position = event->scenePos();
    if (m_mode == MODE_ARROW && m_arrowPreview) {
        const QLineF line = m_arrowPreview->line();
        if (line.length() > kMinArrowLength)
            finishArrow(line);
        destroyPreview(m_arrowPreview);
    } else if (m_mode == MODE_FRAME && m_framePreview) {
        // The release position decides, so that the frame, its handles and the size
        // test agree even when no move arrived at the release point.
        const QRectF r = QRectF(m_pressPoint, position).normalized();
        if (exceedsMinimum(r))
            finishFrame(r);
        destroyPreview(m_framePreview);
    } else if (m_mode == MODE_HIGHLIGHT && m_highlightPreview) {
        const QRectF r = QRectF(m_pressPoint, position).normalized();
        if (exceedsMinimum(r))
            finishHighlight(r);
        destroyPreview(m_highlightPreview);
    } else if (m_mode == MODE_BLUR) {
        m_blurActive = false;
        Q_EMIT blurToolUnClicked();
    }
    QGraphicsScene::mouseReleaseEvent(event);
}

void AnnotationInterface::finishArrow(const QLineF& line)
{
    auto headHandle = std::make_unique<AnnotationHandle>(line.p1(), AnnotationHandle::ARROW_END);
    auto tailHandle = std::make_unique<AnnotationHandle>(line.p2(), AnnotationHandle::ARROW_END);
    auto arrow = std::make_unique<AnnotationArrow>(headHandle.get(), tailHandle.get());
    // The handles are the arrow's children now.
    AnnotationHandle* head = headHandle.release();
    AnnotationHandle* tail = tailHandle.release();

    arrow->setLine(line);
    arrow->updateHead();
    arrow->setColor(m_color);
    arrow->updatePen();
    arrow->showHandles();
    head->setArrow(arrow.get());
    tail->setArrow(arrow.get());

    addNewAnnotation(arrow.release());
}

void AnnotationInterface::finishFrame(const QRectF& rect)
{
    auto corners = makeCornerHandles(rect);
    auto frame = makeWithCorners<AnnotationFrame>(corners);
    frame->setRect(rect);
    frame->showHandles();
    if (m_frame)
        frame->setFrameFlag(true);
    if (m_fill)
        frame->setFillFlag(true);
    for (AnnotationHandle* handle : frame->handles())
        handle->setFrame(frame.get());
    frame->setColor(m_color);
    frame->updatePenAndBrush();

    addNewAnnotation(frame.release());
}

void AnnotationInterface::finishHighlight(const QRectF& rect)
{
    auto corners = makeCornerHandles(rect);
    auto highlight = makeWithCorners<AnnotationHighlight>(corners);
    highlight->setRect(rect);
    highlight->showHandles();
    for (AnnotationHandle* handle : highlight->handles())
        handle->setHighlight(highlight.get());
    highlight->setColor(m_color);
    highlight->updateBrush();

    addNewAnnotation(highlight.release());
}
