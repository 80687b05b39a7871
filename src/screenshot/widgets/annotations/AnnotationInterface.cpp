/*
 * Keeps the tool settings of the annotation scene, applies changes to its items and moves
 * annotations between the undo and redo lists. Undo takes the newest item out of the scene and
 * redo puts it back, so ownership passes between the scene and the redo list. Work on existing
 * items is chosen by their type code, and items of other types are passed over. Preview items are
 * tracked by separate pointers and destroyed through destroyPreview. Code that deletes an
 * annotation must first take it out of both lists, because they hold plain pointers.
 */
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

// Plain literals used as log prefixes; renaming a method does not change them.
constexpr const char* kUndoSignature = "void AnnotationInterface::undoAction()";
constexpr const char* kRedoSignature = "void AnnotationInterface::redoAction()";
constexpr const char* kRemoveSignature =
    "void AnnotationInterface::removeDeletedAnnotionFromUndoRedoPool(QGraphicsItem*)";

void logStdException(const char* signature, const std::exception& e)
{
    qDebug() << signature << " std::exception caught " << QString::fromLocal8Bit(e.what());
}

void logUnknownException(const char* signature)
{
    qDebug() << signature << " unknown exception caught";
}

// Removes one entry at most, the latest; lastIndexOf returns -1 for an absent item, and the list
// then stays as it is.
void removeLastOccurrence(QVector<QGraphicsItem*>& list, QGraphicsItem* item)
{
    const qsizetype index = list.lastIndexOf(item);
    if (index >= 0)
        list.remove(index);
}

}  // namespace

AnnotationInterface::AnnotationInterface(QObject* parent)
    : QGraphicsScene(parent), m_color(QStringLiteral("red"))
{
    // The scene filters its own events, so they reach eventFilter before the normal handlers.
    installEventFilter(this);
}

AnnotationInterface::~AnnotationInterface()
{
    // Items in the scene go with the base scene; those taken away by undo live only
    // through the redo list.
    releaseRedoItems();
}

// The set makes sure a pointer listed twice is deleted once. Items that are in a scene are
// skipped, because that scene owns them. Deleting an item also deletes its children.
void AnnotationInterface::releaseRedoItems()
{
    const QSet<QGraphicsItem*> unique(m_redoList.cbegin(), m_redoList.cend());
    m_redoList.clear();
    for (QGraphicsItem* item : unique) {
        if (item->scene())
            continue;
        const std::unique_ptr<QGraphicsItem> doomed(item);
    }
}

void AnnotationInterface::clear()
{
    // The base clear destroys the previews and every annotation in the scene.
    m_arrowPreview = nullptr;
    m_framePreview = nullptr;
    m_highlightPreview = nullptr;
    // Must run before the base clear: it calls scene() on the listed items, which have to be alive
    // still. The base clear is not virtual, so a call through a QGraphicsScene pointer would
    // bypass this function and leave the lists filled.
    releaseRedoItems();
    m_undoList.clear();
    QGraphicsScene::clear();
}

// Relies on the annotation type codes forming one unbroken range from arrow to text box. A new
// annotation type must fall inside it, or undoAction and redoAction will not carry it over to the
// other list.
bool AnnotationInterface::isAnnotationType(int type)
{
    return type >= AnnotationArrow::Type && type <= AnnotationTextBox::Type;
}

void AnnotationInterface::setColor(const QColor& color)
{
    m_color = color;
}

void AnnotationInterface::setMode(AnnotationInterface::Mode mode)
{
    m_mode = mode;
}

// Stores the font in every case, but looks at just the first selected item and changes it only if
// it is a text box.
void AnnotationInterface::setFont(const QFont& font)
{
    m_font = font;
    const QList<QGraphicsItem*> selection = selectedItems();
    if (selection.isEmpty())
        return;
    if (auto* box = qgraphicsitem_cast<AnnotationTextBox*>(selection.first()))
        box->text()->setFont(font);
}

void AnnotationInterface::textBoxHasFocus()
{
    m_textBoxFocus = true;
}

// The colour is also kept for later annotations, even when the list is empty. The lambda is
// compiled for each listed class, so each needs a setColor.
void AnnotationInterface::setColorForSelectedItem(const QList<QGraphicsItem*>& items,
                                                  const QColor& color)
{
    m_color = color;
    for (QGraphicsItem* item : items) {
        visitAs<AnnotationHighlight, AnnotationFrame, AnnotationArrow, AnnotationTextBox,
                AnnotationText>(item, [&](auto* annotation) { annotation->setColor(color); });
    }
}

void AnnotationInterface::setFillStatusForSelectedItem(const QList<QGraphicsItem*>& items,
                                                       bool fill)
{
    m_fill = fill;
    for (QGraphicsItem* item : items) {
        if (auto* frame = qgraphicsitem_cast<AnnotationFrame*>(item))
            frame->setFillFlag(fill);
    }
}

void AnnotationInterface::setFrameStatusForSelectedItem(const QList<QGraphicsItem*>& items,
                                                        bool frame)
{
    m_frame = frame;
    for (QGraphicsItem* item : items) {
        if (auto* annotation = qgraphicsitem_cast<AnnotationFrame*>(item))
            annotation->setFrameFlag(frame);
    }
}

bool AnnotationInterface::isBlurToolActivated()
{
    return m_blurActive;
}

// Deselecting does not touch the handle state, so it is set separately on arrows, frames and
// highlights.
void AnnotationInterface::clearAllSelection()
{
    clearSelection();
    for (QGraphicsItem* item : items()) {
        const bool hasHandles = visitAs<AnnotationArrow, AnnotationFrame, AnnotationHighlight>(
            item, [](auto* annotation) { annotation->setState(AnnotationHandle::HandlesHidden); });
        // Handles are hidden while their owner paints, so without this repaint they could stay on
        // screen.
        if (hasHandles)
            item->update();
    }
}

template <typename Item>
void AnnotationInterface::destroyPreview(Item*& preview)
{
    if (!preview)
        return;
    // The member is nulled while the local pointer holds the item, so it never refers to a deleted
    // object. removeItem hands ownership back to the caller, and the item is deleted when this
    // function returns.
    std::unique_ptr<Item> doomed(preview);
    preview = nullptr;
    if (doomed->scene() == this)
        removeItem(doomed.get());
}

void AnnotationInterface::dropPreviews()
{
    destroyPreview(m_arrowPreview);
    destroyPreview(m_framePreview);
    destroyPreview(m_highlightPreview);
}

// Chooses by the current mode; text and blur have no preview to destroy. dropPreviews handles all
// three regardless of mode.
void AnnotationInterface::deleteCurrentObject()
{
    switch (m_mode) {
    case MODE_ARROW: destroyPreview(m_arrowPreview); break;
    case MODE_FRAME: destroyPreview(m_framePreview); break;
    case MODE_HIGHLIGHT: destroyPreview(m_highlightPreview); break;
    default: break;
    }
}

// After this, the next adjustAnnotationPos shifts the items by its full argument.
void AnnotationInterface::resetPrevPos()
{
    m_prevViewPos = QPointF(0, 0);
}

void AnnotationInterface::hideAllActiveItems()
{
    for (QGraphicsItem* item : items())
        item->hide();
}

// items() includes children, so handles are shown too; the repaint of an owner in the
// HandlesHidden state hides them again.
void AnnotationInterface::showAllActiveItems()
{
    for (QGraphicsItem* item : items()) {
        item->update();
        item->show();
    }
    update();
}

// Both steps are needed: clearAllSelection sets the state so that the next paint does not bring
// the handles back, and hideHandles hides them at once. The result tells whether the scene holds
// any item, not whether a handle was hidden.
bool AnnotationInterface::hideAllHandles()
{
    clearAllSelection();
    const QList<QGraphicsItem*> all = items();
    for (QGraphicsItem* item : all) {
        visitAs<AnnotationHighlight, AnnotationFrame, AnnotationArrow>(
            item, [](auto* annotation) { annotation->hideHandles(); });
    }
    return !all.isEmpty();
}

// Shifts by the change since the previous call: from (10, 10) to (15, 12) the items move by (5,
// 2). Calling it again with the same position moves nothing.
void AnnotationInterface::adjustAnnotationPos(QPoint position)
{
    // Texts move with their boxes and handles with their owners.
    const QPointF delta = QPointF(position) - m_prevViewPos;
    for (QGraphicsItem* item : items()) {
        switch (item->type()) {
        case AnnotationArrow::Type:
        case AnnotationFrame::Type:
        case AnnotationHighlight::Type:
        case AnnotationTextBox::Type: item->setPos(item->pos() + delta); break;
        default: break;
        }
    }
    m_prevViewPos = position;
}

bool AnnotationInterface::isMouseInScene()
{
    return m_mouseInScene;
}

void AnnotationInterface::undoAction()
{
    try {
        if (m_undoList.isEmpty())
            return;
        // The entry leaves the undo list before its type is checked, so one of another type is
        // dropped and does not reach the redo list.
        QGraphicsItem* item = m_undoList.takeLast();
        if (!isAnnotationType(item->type()))
            return;
        // Children (a box's text, an item's handles) leave the scene with it.
        if (item->scene() == this)
            removeItem(item);
        // Once removed from the scene, the item has no other owner: either redoAction adds it back
        // or releaseRedoItems deletes it.
        m_redoList.append(item);
    } catch (const std::exception& e) {
        logStdException(kUndoSignature, e);
    } catch (...) {
        logUnknownException(kUndoSignature);
    }
}

void AnnotationInterface::redoAction()
{
    try {
        qDebug() << kRedoSignature << " processing...";
        if (m_redoList.isEmpty()) {
            qDebug() << kRedoSignature << " processing... redo list is empty";
        } else {
            QGraphicsItem* item = m_redoList.takeLast();
            if (isAnnotationType(item->type())) {
                // An item that already belongs to a scene is not added again, but it still returns
                // to the undo list.
                if (!item->scene())
                    addItem(item);
                m_undoList.append(item);
            }
        }
        // Runs even when nothing was redone; invalidate also discards cached background and
        // foreground content, which update() alone does not.
        invalidate(sceneRect(), AllLayers);
        update();
    } catch (const std::exception& e) {
        logStdException(kRedoSignature, e);
    } catch (...) {
        logUnknownException(kRedoSignature);
    }
}

// Has to be called while the item is about to go, since undoAction, redoAction and
// releaseRedoItems dereference the stored pointers. Here the pointer is merely compared.
void AnnotationInterface::removeDeletedAnnotionFromUndoRedoPool(QGraphicsItem* item)
{
    try {
        removeLastOccurrence(m_undoList, item);
        removeLastOccurrence(m_redoList, item);
    } catch (const std::exception& e) {
        logStdException(kRemoveSignature, e);
    } catch (...) {
        logUnknownException(kRemoveSignature);
    }
}

bool AnnotationInterface::isAnyItemHovered() const
{
    bool hovered = false;
    for (QGraphicsItem* item : items()) {
        // The loop returns at the first true, so hovered is false whenever a new item is examined
        // and an item of another type cannot inherit an earlier result.
        visitAs<AnnotationArrow, AnnotationFrame, AnnotationHighlight, AnnotationTextBox>(
            item, [&](auto* annotation) { hovered = annotation->isHovered(); });
        if (hovered)
            return true;
    }
    return false;
}

bool AnnotationInterface::selectionHasType(int type) const
{
    for (const QGraphicsItem* item : selectedItems()) {
        if (item->type() == type)
            return true;
    }
    return false;
}
