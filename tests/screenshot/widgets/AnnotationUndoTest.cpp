// Undo and redo on the annotation scene: list membership after draw, delete, undo and
// redo sequences, the debug texts, clearing, and the scene's housekeeping slots.

#include "AnnotationTestSupport.h"

#include "screenshot/widgets/annotations/AnnotationArrow.h"
#include "screenshot/widgets/annotations/AnnotationFrame.h"
#include "screenshot/widgets/annotations/AnnotationHandle.h"
#include "screenshot/widgets/annotations/AnnotationHighlight.h"
#include "screenshot/widgets/annotations/AnnotationInterface.h"
#include "screenshot/widgets/annotations/AnnotationText.h"
#include "screenshot/widgets/annotations/AnnotationTextBox.h"

#include <QKeyEvent>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

using annotation_test::SceneMouse;
using ItemList = QVector<QGraphicsItem*>;

namespace {

// Fixture with one scene and one pointer. Each draw helper sets the mode, drags, and returns the
// last entry of the undo list, so it relies on the drag having added an item: if nothing was
// added, it returns the previous item, or calls last() on an empty list. The three helpers use
// separate bands of y (10 to 60, 100, 200 to 250), and tests vary x, so that a press does not land
// on an earlier annotation.
class AnnotationUndoRedo : public ::testing::Test {
protected:
    QGraphicsItem* drawFrame(qreal x)
    {
        scene.setMode(AnnotationInterface::MODE_FRAME);
        mouse.drag({x, 10}, {x + 50, 60});
        return scene.undoList().last();
    }
    QGraphicsItem* drawArrow(qreal x)
    {
        scene.setMode(AnnotationInterface::MODE_ARROW);
        mouse.drag({x, 100}, {x + 50, 100});
        return scene.undoList().last();
    }
    QGraphicsItem* drawHighlight(qreal x)
    {
        scene.setMode(AnnotationInterface::MODE_HIGHLIGHT);
        mouse.drag({x, 200}, {x + 50, 250});
        return scene.undoList().last();
    }
    // What the editing window does on Delete: lists first, then destroy.
    void deleteAnnotation(QGraphicsItem* item)
    {
        // The lists hold raw pointers, so the item has to leave them before it is destroyed.
        // removeItem() then hands ownership to the caller, and the unique_ptr deletes the item at
        // the end of the function.
        scene.removeDeletedAnnotionFromUndoRedoPool(item);
        scene.removeItem(item);
        const std::unique_ptr<QGraphicsItem> doomed(item);
    }

    // Declared before the mouse, which keeps a reference to it.
    AnnotationInterface scene;
    SceneMouse mouse{scene};
};

TEST_F(AnnotationUndoRedo, ItemsMoveBetweenSceneAndListsInOrder)
{
    QGraphicsItem* a = drawFrame(0);
    QGraphicsItem* b = drawArrow(100);
    QGraphicsItem* c = drawHighlight(200);
    EXPECT_EQ(scene.undoList(), (ItemList{a, b, c}));

    // Undo takes the last entry of the undo list, here c, and appends it to the redo list. The
    // item is taken out of the scene but stays alive, which is why its scene() and handles can
    // still be asked for below.
    scene.undoAction();
    EXPECT_EQ(scene.undoList(), (ItemList{a, b}));
    EXPECT_EQ(scene.redoList(), (ItemList{c}));
    EXPECT_EQ(c->scene(), nullptr);
    for (AnnotationHandle* handle : qgraphicsitem_cast<AnnotationHighlight*>(c)->handles())
        EXPECT_EQ(handle->scene(), nullptr) << "handles leave with their owner";

    // A new item does not clear the redo list; the redone item lands on top of it.
    QGraphicsItem* d = drawFrame(300);
    EXPECT_EQ(scene.redoList(), (ItemList{c}));
    scene.redoAction();
    EXPECT_EQ(scene.undoList(), (ItemList{a, b, d, c}));
    EXPECT_TRUE(scene.redoList().isEmpty());
    EXPECT_EQ(c->scene(), &scene);

    // Three undos take c, d and b in that order, so the redo list grows from the front as {c, d,
    // b}. Redo takes from the end: b comes back first, and c and d stay out of the scene.
    scene.undoAction();
    scene.undoAction();
    scene.undoAction();
    EXPECT_EQ(scene.undoList(), (ItemList{a}));
    EXPECT_EQ(scene.redoList(), (ItemList{c, d, b}));
    scene.redoAction();
    EXPECT_EQ(scene.undoList(), (ItemList{a, b}));
    EXPECT_EQ(scene.redoList(), (ItemList{c, d}));
    EXPECT_EQ(b->scene(), &scene);
    EXPECT_EQ(d->scene(), nullptr);
}

TEST_F(AnnotationUndoRedo, DeletedItemNeverComesBack)
{
    QGraphicsItem* a = drawFrame(0);
    QGraphicsItem* b = drawArrow(100);
    QGraphicsItem* c = drawHighlight(200);
    // b sits in the middle of the undo list, so this checks that the removal closes the gap and
    // keeps the order of a and c. The pointer b must not be used after this line.
    deleteAnnotation(b);
    EXPECT_EQ(scene.undoList(), (ItemList{a, c}));

    // With b gone, two undos empty the scene: c goes first, then a, which leaves {c, a} for redo.
    scene.undoAction();
    EXPECT_EQ(c->scene(), nullptr);
    EXPECT_EQ(a->scene(), &scene);
    scene.undoAction();
    EXPECT_EQ(a->scene(), nullptr);
    EXPECT_EQ(scene.redoList(), (ItemList{c, a}));
    EXPECT_TRUE(scene.items().isEmpty());

    // Deleting an item that sits in the redo list takes it off that list.
    scene.redoAction();
    // The redo just before this put a back on the undo list, so its deletion empties that list and
    // leaves {c} for redo.
    deleteAnnotation(a);
    EXPECT_EQ(scene.redoList(), (ItemList{c}));
    EXPECT_TRUE(scene.undoList().isEmpty());
    scene.redoAction();
    EXPECT_EQ(scene.undoList(), (ItemList{c}));
    // The redo list is already empty here, so this second redo must leave the undo list as it was.
    scene.redoAction();
    EXPECT_EQ(scene.undoList(), (ItemList{c}));
}

TEST_F(AnnotationUndoRedo, EmptyListsAreHarmlessAndRedoSaysSo)
{
    annotation_test::DebugCapture debug;
    // Undo on an empty list prints nothing, whereas redo below announces itself and then reports
    // the empty list.
    scene.undoAction();
    EXPECT_TRUE(debug.messages().isEmpty());

    scene.redoAction();
    EXPECT_EQ(debug.messages(),
              (QStringList{QStringLiteral("void AnnotationInterface::redoAction()  processing..."),
                           QStringLiteral("void AnnotationInterface::redoAction()  processing... "
                                          "redo list is empty")}));
    EXPECT_TRUE(scene.undoList().isEmpty());
    EXPECT_TRUE(scene.redoList().isEmpty());

    drawFrame(0);
    scene.undoAction();
    // Drops whatever drawing and undoing printed, so that first() is the first message of the redo
    // itself.
    debug.clear();
    scene.redoAction();
    EXPECT_EQ(debug.messages().first(),
              QStringLiteral("void AnnotationInterface::redoAction()  processing..."));
    EXPECT_FALSE(debug.contains(QStringLiteral(
        "void AnnotationInterface::redoAction()  processing... redo list is empty")));
}

TEST_F(AnnotationUndoRedo, TextBoxLeavesAndReturnsWithItsText)
{
    scene.setMode(AnnotationInterface::MODE_TEXT);
    mouse.click({20, 20});
    auto* box = qgraphicsitem_cast<AnnotationTextBox*>(scene.undoList().last());
    ASSERT_NE(box, nullptr);
    // The keys go straight to the text item through the scene's sendEvent(), so the test does not
    // depend on which item has the focus. The "h" and "i" typed here have to survive the undo and
    // redo.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_H, Qt::NoModifier, QStringLiteral("h"));
    scene.sendEvent(box->text(), &key);
    QKeyEvent key2(QEvent::KeyPress, Qt::Key_I, Qt::NoModifier, QStringLiteral("i"));
    scene.sendEvent(box->text(), &key2);

    scene.undoAction();
    EXPECT_EQ(box->scene(), nullptr);
    EXPECT_EQ(box->text()->scene(), nullptr);
    // items() lists child items too, so an empty result means that no part of the box stayed
    // behind.
    EXPECT_TRUE(scene.items().isEmpty());
    scene.redoAction();
    EXPECT_EQ(box->scene(), &scene);
    EXPECT_EQ(box->text()->scene(), &scene);
    EXPECT_EQ(box->text()->toPlainText(), QStringLiteral("hi"));
}

TEST_F(AnnotationUndoRedo, ClearEmptiesBothListsSoNothingDanglingIsRedone)
{
    drawFrame(0);
    drawArrow(100);
    QGraphicsItem* undone = drawHighlight(200);
    scene.undoAction();
    // Makes sure that an item is waiting for redo; otherwise the checks after clear() would hold
    // without proving anything.
    ASSERT_EQ(scene.redoList(), (ItemList{undone}));

    scene.setMode(AnnotationInterface::MODE_FRAME);
    // Leaves a frame half drawn, with the button still down, so that clear() has a preview to drop
    // besides the finished items and the undone one.
    mouse.press({400, 400});
    mouse.move({450, 450});
    ASSERT_NE(scene.framePreview(), nullptr);

    scene.clear();
    EXPECT_TRUE(scene.items().isEmpty());
    EXPECT_TRUE(scene.undoList().isEmpty());
    EXPECT_TRUE(scene.redoList().isEmpty());
    EXPECT_EQ(scene.framePreview(), nullptr);
    // Neither undo nor redo may touch an item that clear() has dropped, and the late release of
    // the interrupted drag may not add a frame.
    scene.undoAction();
    scene.redoAction();
    mouse.release({450, 450});
    EXPECT_TRUE(scene.items().isEmpty());
}

TEST(AnnotationSceneLifetime, ItemsHeldOnlyByTheRedoListDieWithTheScene)
{
    // QPointer turns null when its QObject is destroyed. It watches the text of each box, whose
    // end shows that the box's contents were destroyed.
    QPointer<AnnotationText> inScene;
    QPointer<AnnotationText> undone;
    {
        AnnotationInterface scene;
        SceneMouse mouse(scene);
        scene.setMode(AnnotationInterface::MODE_TEXT);
        mouse.click({10, 10});
        mouse.click({300, 300});
        inScene = qgraphicsitem_cast<AnnotationTextBox*>(scene.undoList()[0])->text();
        undone = qgraphicsitem_cast<AnnotationTextBox*>(scene.undoList()[1])->text();
        scene.undoAction();
        // The undone text is still alive at this point, so its end can only come from the scene's
        // destruction at the closing brace.
        ASSERT_FALSE(undone.isNull());
    }
    EXPECT_TRUE(inScene.isNull());
    EXPECT_TRUE(undone.isNull());
}

// Adds nothing to the fixture; it only groups the tests below under a suite name of their own.
class AnnotationSceneSlots : public AnnotationUndoRedo {};

TEST_F(AnnotationSceneSlots, AdjustAnnotationPosMovesTopLevelAnnotationsByTheChange)
{
    QGraphicsItem* frame = drawFrame(0);
    QGraphicsItem* arrow = drawArrow(100);
    scene.setMode(AnnotationInterface::MODE_TEXT);
    mouse.click({500, 500});
    auto* box = qgraphicsitem_cast<AnnotationTextBox*>(scene.undoList().last());
    auto* handle = qgraphicsitem_cast<AnnotationFrame*>(frame)->handles()[0];

    // The argument is a position, not an offset: items move by its difference from the previous
    // one, which starts at (0, 0). The box goes from (500, 500) to (505, 497). Its text and the
    // frame's handle keep their own pos() at (0, 0), since the change is applied to top-level
    // items only.
    scene.adjustAnnotationPos(QPoint(5, -3));
    EXPECT_EQ(frame->pos(), QPointF(5, -3));
    EXPECT_EQ(arrow->pos(), QPointF(5, -3));
    EXPECT_EQ(box->pos(), QPointF(505, 497));
    EXPECT_EQ(box->text()->pos(), QPointF(0, 0));
    EXPECT_EQ(handle->pos(), QPointF(0, 0));

    scene.adjustAnnotationPos(QPoint(5, -3));
    EXPECT_EQ(frame->pos(), QPointF(5, -3)) << "the same point twice moves only once";
    // From (5, -3) to (7, 0) the change is (2, 3), which takes the frame from (5, -3) to (7, 0).
    scene.adjustAnnotationPos(QPoint(7, 0));
    EXPECT_EQ(frame->pos(), QPointF(7, 0));

    // Resets only the reference point and moves no item. The next position (1, 1) is then measured
    // from (0, 0), so the frame goes from (7, 0) to (8, 1).
    scene.resetPrevPos();
    EXPECT_EQ(scene.previousViewPosition(), QPointF(0, 0));
    EXPECT_EQ(frame->pos(), QPointF(7, 0));
    scene.adjustAnnotationPos(QPoint(1, 1));
    EXPECT_EQ(frame->pos(), QPointF(8, 1));
}

TEST_F(AnnotationSceneSlots, HideAllHandlesTellsWhetherTheSceneHoldsAnything)
{
    EXPECT_FALSE(scene.hideAllHandles());
    scene.setMode(AnnotationInterface::MODE_ARROW);
    mouse.press({10, 10});
    EXPECT_TRUE(scene.hideAllHandles()) << "a lone preview counts";
    // Released where it was pressed, the arrow has no length and is not kept, so the scene is
    // empty again.
    mouse.release({10, 10});
    EXPECT_FALSE(scene.hideAllHandles());

    auto* arrow = qgraphicsitem_cast<AnnotationArrow*>(drawArrow(0));
    auto* frame = qgraphicsitem_cast<AnnotationFrame*>(drawFrame(100));
    // Puts the two items into different states, with the arrow also selected, so that one call has
    // to bring both to HandlesHidden and clear the selection.
    arrow->setSelected(true);
    arrow->setState(AnnotationHandle::ItemPressed);
    frame->setState(AnnotationHandle::HandleDragged);
    annotation_test::DebugCapture debug;
    EXPECT_TRUE(scene.hideAllHandles());
    EXPECT_TRUE(scene.selectedItems().isEmpty());
    EXPECT_EQ(arrow->state(), AnnotationHandle::HandlesHidden);
    EXPECT_EQ(frame->state(), AnnotationHandle::HandlesHidden);
    EXPECT_FALSE(arrow->headHandle()->isVisible());
    for (AnnotationHandle* handle : frame->handles())
        EXPECT_FALSE(handle->isVisible());
    EXPECT_TRUE(debug.contains(QStringLiteral("AnnotationArrow::hideHandles called hide")));
}

TEST_F(AnnotationSceneSlots, HideAndShowAllItems)
{
    drawFrame(0);
    drawArrow(100);
    scene.hideAllActiveItems();
    // items() without arguments also returns hidden items; otherwise this loop would have nothing
    // to check. Handles that are in the scene are covered as well.
    for (QGraphicsItem* item : scene.items())
        EXPECT_FALSE(item->isVisible());
    scene.showAllActiveItems();
    for (QGraphicsItem* item : scene.items())
        EXPECT_TRUE(item->isVisible());
}

TEST_F(AnnotationSceneSlots, DeleteCurrentObjectDropsOnlyTheCurrentToolsPreview)
{
    scene.setMode(AnnotationInterface::MODE_HIGHLIGHT);
    mouse.press({10, 10});
    mouse.move({60, 60});
    // Changing the tool in mid-drag leaves the highlight preview alive. deleteCurrentObject() goes
    // by the current mode, so in arrow mode it must spare the preview, and back in highlight mode
    // it removes it.
    scene.setMode(AnnotationInterface::MODE_ARROW);
    scene.deleteCurrentObject();
    EXPECT_NE(scene.highlightPreview(), nullptr);
    scene.setMode(AnnotationInterface::MODE_HIGHLIGHT);
    scene.deleteCurrentObject();
    EXPECT_EQ(scene.highlightPreview(), nullptr);
    EXPECT_TRUE(scene.items().isEmpty());
    // The button was still down when the preview was deleted, so this release must finish nothing
    // and add nothing to the undo list.
    mouse.release({60, 60});
    EXPECT_TRUE(scene.items().isEmpty());
    EXPECT_TRUE(scene.undoList().isEmpty());
}

}  // namespace
