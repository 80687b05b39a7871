// Drawing on the annotation scene: the keep/drop thresholds per tool, previews, the
// handles of a new item, presses on existing annotations, blur reports and text boxes.

#include "AnnotationTestSupport.h"

#include "screenshot/widgets/annotations/AnnotationArrow.h"
#include "screenshot/widgets/annotations/AnnotationFrame.h"
#include "screenshot/widgets/annotations/AnnotationHandle.h"
#include "screenshot/widgets/annotations/AnnotationHighlight.h"
#include "screenshot/widgets/annotations/AnnotationInterface.h"
#include "screenshot/widgets/annotations/AnnotationText.h"
#include "screenshot/widgets/annotations/AnnotationTextBox.h"

#include <QKeyEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <ostream>

using annotation_test::SceneMouse;

namespace {

template <typename Item>
QList<Item*> itemsOf(const QGraphicsScene& scene)
{
    QList<Item*> found;
    for (QGraphicsItem* item : scene.items()) {
        if (auto* typed = qgraphicsitem_cast<Item*>(item))
            found.append(typed);
    }
    return found;
}

// One drag with a tool: pressed at from, released at to. Kept tells whether the release leaves an
// annotation behind or nothing at all.
struct DragCase {
    const char* name;
    AnnotationInterface::Mode mode;
    QPointF from;
    QPointF to;
    bool kept;
};

// GoogleTest prints a failing parameter with this operator; without it the struct would appear as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const DragCase& c)
{
    return out << c.name;
}

// Each case gets its own scene, so an item kept by one case cannot be hit by the press of the
// next.
class AnnotationDragThreshold : public ::testing::TestWithParam<DragCase> {
protected:
    AnnotationInterface scene;
    // Takes the scene by its constructor, so it has to be declared after it.
    SceneMouse mouse{scene};
};

// Checks both outcomes of a release. Dropped means no item, no undo entry and no signal. Kept
// means one undo entry, one signal and an item whose handles sit where the drag began and ended.
TEST_P(AnnotationDragThreshold, KeepsOrDropsTheItemAtRelease)
{
    const DragCase& c = GetParam();
    scene.setMode(c.mode);
    QSignalSpy entered(&scene, &AnnotationInterface::signal_setUndoOverlayButtonChecked);

    mouse.drag(c.from, c.to);

    // The previews have to be gone whether the item was kept or not, so this comes before the two
    // outcomes part.
    EXPECT_EQ(scene.arrowPreview(), nullptr);
    EXPECT_EQ(scene.framePreview(), nullptr);
    EXPECT_EQ(scene.highlightPreview(), nullptr);
    if (!c.kept) {
        // The scene lists child items too, so an empty list also rules out handles left behind.
        EXPECT_TRUE(scene.items().isEmpty());
        EXPECT_TRUE(scene.undoList().isEmpty());
        EXPECT_EQ(entered.count(), 0);
        return;
    }
    // Stops the test on an empty list, from which first() below must not be called.
    ASSERT_EQ(scene.undoList().size(), 1);
    EXPECT_EQ(entered.count(), 1);
    QGraphicsItem* made = scene.undoList().first();
    EXPECT_EQ(made->scene(), &scene);
    // The annotation is a top-level item; its handles are the children.
    EXPECT_EQ(made->parentItem(), nullptr);

    if (c.mode == AnnotationInterface::MODE_ARROW) {
        // Gives null if the item is of another type, so this also checks that the tool made the
        // right kind.
        auto* arrow = qgraphicsitem_cast<AnnotationArrow*>(made);
        ASSERT_NE(arrow, nullptr);
        // The head sits at the pointer end, where the drag ended.
        EXPECT_EQ(arrow->line(), QLineF(c.to, c.from));
        ASSERT_NE(arrow->headHandle(), nullptr);
        ASSERT_NE(arrow->tailHandle(), nullptr);
        // The centre is given in the arrow's own coordinates but compared with scene points, which
        // works as long as the arrow itself is not moved away from the origin.
        EXPECT_EQ(arrow->headHandle()->centreIn(arrow), c.to);
        EXPECT_EQ(arrow->tailHandle()->centreIn(arrow), c.from);
        EXPECT_EQ(arrow->headHandle()->position(), AnnotationHandle::ARROW_END);
        EXPECT_EQ(arrow->tailHandle()->position(), AnnotationHandle::ARROW_END);
        EXPECT_EQ(arrow->headHandle()->arrow(), arrow);
        EXPECT_EQ(arrow->tailHandle()->arrow(), arrow);
        EXPECT_FALSE(arrow->isPreview());
        EXPECT_EQ(arrow->pen().color(), scene.color());
        // The rest deals with the four corners that frames and highlights share.
        return;
    }

    // A drag up or to the left gives a negative width or height, which normalized() turns round.
    // From (100, 100) to (83, 99) the raw size is -17 by -1, and the result is a rectangle at (83,
    // 99) of 17 by 1.
    const QRectF expected = QRectF(c.from, c.to).normalized();
    // Filled by whichever branch runs, so that one loop at the end can check the corners of both
    // kinds.
    AnnotationHandle::Corners corners{};
    if (c.mode == AnnotationInterface::MODE_FRAME) {
        auto* frame = qgraphicsitem_cast<AnnotationFrame*>(made);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->rect(), expected);
        corners = frame->handles();
        for (AnnotationHandle* handle : corners) {
            ASSERT_NE(handle, nullptr);
            // Each handle has to point back at its own annotation.
            EXPECT_EQ(handle->frame(), frame);
        }
    } else {
        auto* highlight = qgraphicsitem_cast<AnnotationHighlight*>(made);
        ASSERT_NE(highlight, nullptr);
        EXPECT_EQ(highlight->rect(), expected);
        corners = highlight->handles();
        for (AnnotationHandle* handle : corners) {
            ASSERT_NE(handle, nullptr);
            EXPECT_EQ(handle->highlight(), highlight);
        }
    }
    // Corners clockwise from the top-left, each handle on its corner.
    const QPointF places[4] = {expected.topLeft(), expected.topRight(), expected.bottomRight(),
                               expected.bottomLeft()};
    // The index in the array and the handle's position code are the same number, 0 to 3. Changing
    // the order of the one without the other breaks this loop.
    for (int code = 0; code < 4; ++code) {
        EXPECT_EQ(corners[code]->position(), code);
        EXPECT_EQ(corners[code]->centreIn(made), places[code]) << "corner " << code;
        EXPECT_EQ(corners[code]->parentItem(), made);
    }
}

// Short names for the table below and the later tests.
constexpr auto kArrow = AnnotationInterface::MODE_ARROW;
constexpr auto kFrame = AnnotationInterface::MODE_FRAME;
constexpr auto kHighlight = AnnotationInterface::MODE_HIGHLIGHT;

// The limits themselves are dropped, so each has a case on it and one just above. The diagonal
// arrow by (12, 16) is exactly 20 long, as 144 + 256 = 400. With 16.02 it is about 20.016 and is
// kept. An arrow is measured by its length, the other two by width and height separately, so 16 by
// 16 is dropped though its diagonal is longer than 20. The case names become test names and may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Tools, AnnotationDragThreshold,
    ::testing::Values(
        // Arrows: kept only when longer than 20.0.
        DragCase{"arrow_20_dropped", kArrow, {100, 100}, {120, 100}, false},
        DragCase{"arrow_20_01_kept", kArrow, {100, 100}, {120.01, 100}, true},
        DragCase{"arrow_diagonal_20_dropped", kArrow, {100, 100}, {112, 116}, false},
        DragCase{"arrow_diagonal_20_01_kept", kArrow, {100, 100}, {112, 116.02}, true},
        DragCase{"arrow_leftwards_20_5_kept", kArrow, {100, 100}, {79.5, 100}, true},
        DragCase{"arrow_zero_dropped", kArrow, {100, 100}, {100, 100}, false},
        // Frames: kept when wider or taller than 16.0; either is enough.
        DragCase{"frame_16x16_dropped", kFrame, {100, 100}, {116, 116}, false},
        DragCase{"frame_16_01x0_kept", kFrame, {100, 100}, {116.01, 100}, true},
        DragCase{"frame_17x1_kept", kFrame, {100, 100}, {117, 101}, true},
        DragCase{"frame_1x17_kept", kFrame, {100, 100}, {101, 117}, true},
        DragCase{"frame_upleft_kept_normalized", kFrame, {100, 100}, {83, 99}, true},
        DragCase{"frame_upleft_16_dropped", kFrame, {100, 100}, {84, 84}, false},
        DragCase{"highlight_16x16_dropped", kHighlight, {50, 50}, {66, 66}, false},
        DragCase{"highlight_16_01x0_kept", kHighlight, {50, 50}, {66.01, 50}, true},
        DragCase{"highlight_1x17_kept", kHighlight, {50, 50}, {51, 67}, true},
        DragCase{"highlight_upleft_kept_normalized", kHighlight, {50, 50}, {20, 10}, true}),
    [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.name); });

// The fixture for the single tests; AnnotationFirstKey below builds on it as well.
class AnnotationDrawing : public ::testing::Test {
protected:
    AnnotationInterface scene;
    SceneMouse mouse{scene};
};

// Follows a drag step by step. The preview exists from the press on, but the undo list grows only
// at the release.
TEST_F(AnnotationDrawing, PreviewFollowsThePointerAndNeverEntersTheUndoList)
{
    scene.setMode(AnnotationInterface::MODE_ARROW);
    mouse.press({10, 10});
    ASSERT_NE(scene.arrowPreview(), nullptr);
    // Nothing has moved yet, so both ends lie on the press point.
    EXPECT_EQ(scene.arrowPreview()->line(), QLineF(QPointF(10, 10), QPointF(10, 10)));
    mouse.move({70, 30});
    // The line runs from the pointer back to the press point, the same direction as in the
    // finished arrow.
    EXPECT_EQ(scene.arrowPreview()->line(), QLineF(QPointF(70, 30), QPointF(10, 10)));
    EXPECT_TRUE(scene.arrowPreview()->isPreview());
    // Handles are made for finished items only.
    EXPECT_EQ(scene.arrowPreview()->headHandle(), nullptr);
    EXPECT_TRUE(scene.undoList().isEmpty());
    mouse.release({70, 30});

    scene.setMode(AnnotationInterface::MODE_FRAME);
    mouse.press({200, 200});
    mouse.move({150, 260});
    ASSERT_NE(scene.framePreview(), nullptr);
    // Dragged left and down from (200, 200) to (150, 260): the left edge is the pointer's x, the
    // top edge the press's y, which leaves 50 by 60.
    EXPECT_EQ(scene.framePreview()->rect(), QRectF(150, 200, 50, 60));
    EXPECT_EQ(scene.framePreview()->handles()[0], nullptr);
    EXPECT_EQ(scene.undoList().size(), 1);  // only the arrow
    mouse.release({150, 260});
    EXPECT_EQ(scene.undoList().size(), 2);
}

// The release may come at a point that no move reported. The last move gives 10 by 5, which would
// be dropped, while the release gives 80 by 50. Both the decision and the handles have to use the
// release point.
TEST_F(AnnotationDrawing, ReleaseAwayFromTheLastMoveGivesHandlesOnTheFinalCorners)
{
    scene.setMode(AnnotationInterface::MODE_FRAME);
    mouse.press({100, 100});
    mouse.move({110, 105});  // still under the size limit
    mouse.release({180, 150});
    ASSERT_EQ(scene.undoList().size(), 1);
    auto* frame = qgraphicsitem_cast<AnnotationFrame*>(scene.undoList().first());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->rect(), QRectF(100, 100, 80, 50));
    EXPECT_EQ(frame->handles()[AnnotationHandle::BOTTOM_RIGHT]->centreIn(frame), QPointF(180, 150));
}

// A press without the release before it must not leave two previews, nor treat the old one as an
// existing annotation.
TEST_F(AnnotationDrawing, PressAfterALostReleaseDropsTheOldPreview)
{
    for (auto mode : {kArrow, kFrame, kHighlight}) {
        SCOPED_TRACE(static_cast<int>(mode));
        scene.setMode(mode);
        mouse.press({100, 100});
        mouse.move({200, 200});
        ASSERT_EQ(scene.items().size(), 1);
        // The release never came; the next press lands on the stale preview's edge.
        mouse.press({100, 150});
        // Still one item, but a new one: the old preview is removed and the press starts its own,
        // as the press point shows.
        EXPECT_EQ(scene.items().size(), 1) << "stray preview left behind";
        EXPECT_EQ(scene.pressPoint(), QPointF(100, 150));
        mouse.release({100, 150});
        // The second drag ends where it began, so its preview is dropped for being too small.
        EXPECT_TRUE(scene.items().isEmpty());
        EXPECT_TRUE(scene.undoList().isEmpty());
    }
}

// A press that hits an annotation belongs to that annotation, whichever tool is chosen. The loop
// repeats it for the drawing tools and for blur, which must not start either.
TEST_F(AnnotationDrawing, PressOnAnExistingAnnotationSelectsItAndDrawsNothing)
{
    scene.setMode(AnnotationInterface::MODE_FRAME);
    mouse.drag({100, 100}, {200, 200});
    ASSERT_EQ(scene.undoList().size(), 1);
    auto* frame = qgraphicsitem_cast<AnnotationFrame*>(scene.undoList().first());

    for (auto mode : {kArrow, kFrame, kHighlight, AnnotationInterface::MODE_BLUR}) {
        scene.setMode(mode);
        QSignalSpy blur(&scene, &AnnotationInterface::blurToolClicked);
        mouse.press({100, 150});  // on the outline
        EXPECT_EQ(scene.arrowPreview(), nullptr);
        EXPECT_EQ(scene.framePreview(), nullptr);
        EXPECT_EQ(scene.highlightPreview(), nullptr);
        EXPECT_TRUE(frame->isSelected());
        // Shows that the press reached the frame itself and did not merely change the selection.
        EXPECT_EQ(frame->state(), AnnotationHandle::ItemPressed);
        EXPECT_EQ(blur.count(), 0);
        EXPECT_FALSE(scene.isBlurToolActivated());
        // Lets go on the same point, so the frame is not moved and the next tool finds its outline
        // in the same place.
        mouse.release({100, 150});
    }
    EXPECT_EQ(scene.undoList().size(), 1);

    // The inside of a frame is not part of it: a press there draws.
    scene.setMode(kArrow);
    mouse.press({150, 150});
    EXPECT_NE(scene.arrowPreview(), nullptr);
    // A press that misses the frame also takes the selection from it.
    EXPECT_FALSE(frame->isSelected());
    mouse.release({150, 150});
}

// The press at (300, 300) is far from the frame, so the hovered state alone is what stops the
// drawing. After the leave event the same press draws.
TEST_F(AnnotationDrawing, PressWhileAnAnnotationIsHoveredDrawsNothing)
{
    scene.setMode(kFrame);
    mouse.drag({100, 100}, {200, 200});
    auto* frame = qgraphicsitem_cast<AnnotationFrame*>(scene.undoList().first());
    annotation_test::hover(scene, frame, QEvent::GraphicsSceneHoverEnter);
    ASSERT_TRUE(frame->isHovered());

    scene.setMode(kArrow);
    mouse.press({300, 300});
    EXPECT_EQ(scene.arrowPreview(), nullptr);
    mouse.release({300, 300});

    annotation_test::hover(scene, frame, QEvent::GraphicsSceneHoverLeave);
    mouse.press({300, 300});
    EXPECT_NE(scene.arrowPreview(), nullptr);
    mouse.release({300, 300});
}

// Two kinds of input that must change nothing: a button other than the left one, and a mode value
// that stands for no tool.
TEST_F(AnnotationDrawing, OtherButtonsAndUnknownToolsDoNothing)
{
    scene.setMode(kFrame);
    mouse.drag({100, 100}, {200, 200});
    auto* frame = qgraphicsitem_cast<AnnotationFrame*>(scene.undoList().first());
    // Selected beforehand so that a right press reaching the scene's selection handling would be
    // noticed, as it would clear it.
    frame->setSelected(true);

    scene.setMode(kArrow);
    mouse.press({300, 300}, Qt::RightButton);
    EXPECT_EQ(scene.arrowPreview(), nullptr);
    EXPECT_TRUE(frame->isSelected()) << "the right button reached the selection";
    mouse.release({300, 300});

    // Cast from plain numbers, since the enumeration has no names for them. The scene reports the
    // value as given but draws nothing with it.
    for (qint32 value : {5, 6, 42, -1}) {
        scene.setMode(static_cast<AnnotationInterface::Mode>(value));
        EXPECT_EQ(static_cast<qint32>(scene.mode()), value);
        // Long enough for any of the drawing tools to keep an item, so an unchanged count is not
        // due to the size limit.
        mouse.drag({300, 300}, {400, 400});
        EXPECT_EQ(scene.items().size(), 5);  // the frame and its handles
        EXPECT_EQ(scene.undoList().size(), 1);
    }
}

// Blur makes no items; it reports points. Of the events here the press and the two moves report
// one each, while the moves before the press and after the release report none.
TEST_F(AnnotationDrawing, BlurModeReportsThePointerWhileTheButtonIsHeld)
{
    scene.setMode(AnnotationInterface::MODE_BLUR);
    QSignalSpy clicked(&scene, &AnnotationInterface::blurToolClicked);
    QSignalSpy unclicked(&scene, &AnnotationInterface::blurToolUnClicked);

    mouse.move({5, 5});
    EXPECT_EQ(clicked.count(), 0);
    mouse.press({10.5, 20});
    EXPECT_TRUE(scene.isBlurToolActivated());
    mouse.move({30, 40});
    mouse.move({31, 41});
    mouse.release({31, 41});
    // The release switches the tool off and sends its own signal, without adding a fourth point.
    EXPECT_FALSE(scene.isBlurToolActivated());

    ASSERT_EQ(clicked.count(), 3);
    // Half a pixel has to survive, so the point must not be rounded on its way to the signal.
    EXPECT_EQ(clicked.at(0).at(0).toPointF(), QPointF(10.5, 20));
    EXPECT_EQ(clicked.at(1).at(0).toPointF(), QPointF(30, 40));
    EXPECT_EQ(clicked.at(2).at(0).toPointF(), QPointF(31, 41));
    EXPECT_EQ(unclicked.count(), 1);
    mouse.move({50, 50});
    EXPECT_EQ(clicked.count(), 3);
    EXPECT_TRUE(scene.items().isEmpty());
}

// Unlike the other tools, text puts its item into the undo list at the press. The colour set
// beforehand goes to the box's pen and to the text's color(), while the placeholder itself is
// shown in dark grey.
TEST_F(AnnotationDrawing, TextModePlacesABoxWithThePlaceholderAtThePress)
{
    scene.setColor(QColor(10, 20, 30));
    scene.setMode(AnnotationInterface::MODE_TEXT);
    QSignalSpy entered(&scene, &AnnotationInterface::signal_setUndoOverlayButtonChecked);
    mouse.press({50, 60});

    // In the undo list from the press on, not only at the release.
    ASSERT_EQ(scene.undoList().size(), 1);
    EXPECT_EQ(entered.count(), 1);
    auto* box = qgraphicsitem_cast<AnnotationTextBox*>(scene.undoList().first());
    ASSERT_NE(box, nullptr);
    mouse.release({50, 60});

    EXPECT_EQ(box->pos(), QPointF(50, 60));
    AnnotationText* text = box->text();
    EXPECT_EQ(text->parentItem(), box);
    EXPECT_EQ(text->pos(), QPointF(0, 0));
    EXPECT_EQ(text->toPlainText(), QStringLiteral("[Start typing to enter text]"));
    EXPECT_TRUE(text->font().italic());
    EXPECT_EQ(text->font().pointSize(), 15);
    EXPECT_EQ(text->defaultTextColor(), QColor(Qt::darkGray));
    EXPECT_EQ(text->textInteractionFlags(), Qt::TextEditorInteraction);
    // The same flags as a number: selectable by mouse 1, selectable by keyboard 2, editable 16,
    // together 19.
    EXPECT_EQ(static_cast<int>(text->textInteractionFlags()), 19);
    EXPECT_EQ(box->pen().color(), QColor(10, 20, 30));
    EXPECT_EQ(box->pen().widthF(), 8.0);
    EXPECT_EQ(text->color(), QColor(10, 20, 30));

    // A press on the box itself (its edge) moves or selects it, never places another.
    mouse.press(box->mapToScene(box->rect().topLeft() + QPointF(1, 1)));
    EXPECT_EQ(scene.undoList().size(), 1);
}

// The first key pressed in a new text box and what the text must be afterwards. The text member is
// what the key event carries, empty for keys that write nothing.
struct FirstKey {
    const char* name;
    Qt::Key key;
    const char* text;
    const char* expected;
};

// GoogleTest looks for this function by its name when it prints a parameter.
void PrintTo(const FirstKey& c, std::ostream* os)
{
    *os << c.name;
}

// Shift and the left arrow write nothing, yet the placeholder has to go, so the expected text is
// empty.
const FirstKey kFirstKeys[] = {
    {"letter", Qt::Key_A, "a", "a"},
    {"shift", Qt::Key_Shift, "", ""},
    {"left_arrow", Qt::Key_Left, "", ""},
};

// The base is already a test fixture, so only the parameter interface is added.
class AnnotationFirstKey : public AnnotationDrawing,
                           public ::testing::WithParamInterface<FirstKey> {};

// The first key event clears the placeholder and its look before the key takes effect, so "a"
// gives "a" and Shift gives an empty text. The second key is then added: "ab" in the one case, "b"
// in the other.
TEST_P(AnnotationFirstKey, FirstKeyOfAnyKindReplacesThePlaceholder)
{
    const FirstKey& c = GetParam();
    const QString expected = QString::fromLatin1(c.expected);
    scene.setMode(AnnotationInterface::MODE_TEXT);
    mouse.click({10, 10});
    auto* box = qgraphicsitem_cast<AnnotationTextBox*>(scene.undoList().last());
    ASSERT_NE(box, nullptr);
    AnnotationText* text = box->text();
    ASSERT_FALSE(text->isTyped());
    QKeyEvent key(QEvent::KeyPress, c.key, Qt::NoModifier, QString::fromLatin1(c.text));
    // Delivered straight to the text item, so it does not matter which item has the focus.
    scene.sendEvent(text, &key);
    EXPECT_TRUE(text->isTyped());
    EXPECT_EQ(text->toPlainText(), expected);
    EXPECT_FALSE(text->font().italic());
    EXPECT_EQ(text->font().pointSize(), 15);
    EXPECT_EQ(text->defaultTextColor(), QColor(Qt::black));

    // Later keys type on; the placeholder never comes back.
    QKeyEvent second(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    scene.sendEvent(text, &second);
    EXPECT_EQ(text->toPlainText(), expected + QStringLiteral("b"));
}

INSTANTIATE_TEST_SUITE_P(Keys, AnnotationFirstKey, ::testing::ValuesIn(kFirstKeys),
                         [](const ::testing::TestParamInfo<FirstKey>& info) {
                             // Becomes part of the test's name, so it has to be unique and free of
                             // blanks.
                             return std::string(info.param.name);
                         });

// The flag is not a lasting state: the press sets it, and the very next move clears it, even
// though the button has not been released.
TEST_F(AnnotationDrawing, MouseInSceneIsSetOnlyByAPress)
{
    EXPECT_FALSE(scene.isMouseInScene());
    mouse.press({1, 1});
    EXPECT_TRUE(scene.isMouseInScene());
    mouse.move({2, 2});
    EXPECT_FALSE(scene.isMouseInScene());
}

}  // namespace
