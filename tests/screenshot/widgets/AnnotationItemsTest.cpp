// The annotation items on their own: type codes, arrow heads, bounds and shapes, the
// frame's colours from the setting and its flags, recolouring, and the text's focus.

#include "AnnotationTestSupport.h"

#include "screenshot/widgets/annotations/AnnotationArrow.h"
#include "screenshot/widgets/annotations/AnnotationColor.h"
#include "screenshot/widgets/annotations/AnnotationFrame.h"
#include "screenshot/widgets/annotations/AnnotationHandle.h"
#include "screenshot/widgets/annotations/AnnotationHighlight.h"
#include "screenshot/widgets/annotations/AnnotationInterface.h"
#include "screenshot/widgets/annotations/AnnotationText.h"
#include "screenshot/widgets/annotations/AnnotationTextBox.h"

#include <QGraphicsDropShadowEffect>
#include <QSignalSpy>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>

using annotation_test::SceneMouse;

namespace {

// Checks the annotation items away from any rendering. The earlier tests build items directly, set
// a line, rectangle or colour, call the matching update method and then read geometry, pen and
// brush. The later ones draw through a scene with a simulated mouse and fetch the items from
// undoList() in the order they were drawn. The selected-colour setting is shared state outside the
// items, so a test that depends on it writes it before the frame is built or the text gets focus.
// The closing fixture follows focus from a text box to its text and back to the scene's flag.
TEST(AnnotationItemTypes, EachClassReportsItsFixedCode)
{
    const AnnotationArrow arrow;
    const AnnotationFrame frame;
    const AnnotationHighlight highlight;
    const AnnotationText text;
    const AnnotationTextBox box;
    const AnnotationHandle handle(QPointF(0, 0), AnnotationHandle::TOP_LEFT);
    // QGraphicsItem reserves codes from UserType, 65536, upwards for custom items, so these are
    // UserType + 1 to + 6. qgraphicsitem_cast compares this number, and two classes sharing a code
    // would be cast into each other.
    EXPECT_EQ(arrow.type(), 65537);
    EXPECT_EQ(frame.type(), 65538);
    EXPECT_EQ(highlight.type(), 65539);
    EXPECT_EQ(text.type(), 65540);
    EXPECT_EQ(box.type(), 65541);
    EXPECT_EQ(handle.type(), 65542);
    EXPECT_EQ(box.text()->type(), 65540);
}

struct HeadCase {
    const char* name;
    QLineF line;
    // a is compared with head[1] and b with head[3]; the other three points of the head are the
    // line's p1.
    QPointF a;
    QPointF b;
};

// Expected heads worked out by hand from the head rule: a = acos(dx / L), replaced by
// 6.28 - a when dy >= 0; A = p1 + 20 * (sin(a + 1.04666667), cos(a + 1.04666667));
// B = p1 + 20 * (sin(a + 3.14 - 1.04666667), cos(a + 3.14 - 1.04666667)).
const HeadCase kHeadCases[] = {
    // Pointer end on the right of a horizontal drag: dx = -100, dy = 0 (counts as not
    // negative), acos(-1) = 3.14159265, a = 6.28 - 3.14159265 = 3.13840735.
    // a + 1.04666667 = 4.18507401: sin -0.86416133, cos -0.50321486
    //   -> A = (100 - 17.283227, 100 - 10.064297).
    // a + 2.09333333 = 5.23174068: sin -0.86814112, cos 0.49631743
    //   -> B = (100 - 17.362822, 100 + 9.926349).
    {"pointing_right", QLineF(100, 100, 0, 100), {82.716773, 89.935703}, {82.637178, 109.926349}},
    // Pointing left: dx = 100, dy = 0, acos(1) = 0, a = 6.28.
    // a + 1.04666667 = 7.32666667: sin 0.86416133, cos 0.50321486 -> A = (17.283227, 110.064297).
    // a + 2.09333333 = 8.37333333: sin 0.86814112, cos -0.49631743 -> B = (17.362822, 90.073651).
    {"pointing_left", QLineF(0, 100, 100, 100), {17.283227, 110.064297}, {17.362822, 90.073651}},
    // Pointing up (p2 below p1): dx = 0, dy = 100, acos(0) = 1.57079633, a = 4.70920367.
    // a + 1.04666667 = 5.75587034: sin -0.50321486, cos 0.86416133 -> A = (39.935703, 67.283227).
    // a + 2.09333333 = 6.80253701: sin 0.49631743, cos 0.86814112 -> B = (59.926349, 67.362822).
    {"pointing_up", QLineF(50, 50, 50, 150), {39.935703, 67.283227}, {59.926349, 67.362822}},
    // Pointing down: dx = 0, dy = -100 (negative: a stays acos(0) = 1.57079633).
    // a + 1.04666667 = 2.61746299: sin 0.50045969, cos -0.86575984 -> A = (60.009194, 132.684803).
    // a + 2.09333333 = 3.66412966: sin -0.49908020, cos -0.86655580 -> B = (40.018396, 132.668884).
    {"pointing_down", QLineF(50, 150, 50, 50), {60.009194, 132.684803}, {40.018396, 132.668884}},
    // A 3-4-5 line: dx = 30, dy = 40, L = 50, acos(0.6) = 0.92729522, a = 5.35270478.
    // a + 1.04666667 = 6.39937145: sin 0.11592491, cos 0.99325798 -> A = (12.318498, 29.865160).
    // a + 2.09333333 = 7.44603812: sin 0.91793862, cos 0.39672244 -> B = (28.358772, 17.934449).
    {"diagonal_3_4_5", QLineF(10, 10, 40, 50), {12.318498, 29.865160}, {28.358772, 17.934449}},
};

// GoogleTest prints a parameter through this operator when a case fails; without it the struct
// would appear as raw bytes.
std::ostream& operator<<(std::ostream& out, const HeadCase& c)
{
    return out << c.name;
}

class AnnotationArrowHead : public ::testing::TestWithParam<HeadCase> {};

// The head is the path p1, A, p1, B, p1: two strokes that both start from the line's first point.
TEST_P(AnnotationArrowHead, MatchesTheHandWorkedPoints)
{
    const HeadCase& c = GetParam();
    AnnotationArrow arrow;
    arrow.setLine(c.line);
    // updateHead() works from the line held at that moment, so setLine() has to come first.
    arrow.updateHead();
    const QPolygonF head = arrow.head();
    // A fatal check, because the indexing below would run past the end of a shorter polygon.
    ASSERT_EQ(head.size(), 5);
    const QPointF p1 = c.line.p1();
    EXPECT_EQ(head[0], p1);
    EXPECT_EQ(head[2], p1);
    EXPECT_EQ(head[4], p1);
    // The expected values are rounded to six decimals, well within 1e-5. The tolerance still pins
    // the rule's short constants: using 2 * pi instead of 6.28 turns a by about 0.0032, which
    // moves a point 20 away by about 0.06.
    EXPECT_NEAR(head[1].x(), c.a.x(), 1e-5);
    EXPECT_NEAR(head[1].y(), c.a.y(), 1e-5);
    EXPECT_NEAR(head[3].x(), c.b.x(), 1e-5);
    EXPECT_NEAR(head[3].y(), c.b.y(), 1e-5);
}

// The case name becomes the last part of the test's name, so it must be unique and hold just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, AnnotationArrowHead, ::testing::ValuesIn(kHeadCases),
                         [](const ::testing::TestParamInfo<HeadCase>& info) {
                             return std::string(info.param.name);
                         });

// With L = 0 the rule's dx / L would be 0 / 0, which is not a number. updateHead() has to leave
// the head as it was, whether that is empty or a real one.
TEST(AnnotationArrow, ZeroLengthLineKeepsTheLastHead)
{
    AnnotationArrow arrow;
    arrow.setLine(QLineF(50, 50, 50, 50));
    arrow.updateHead();
    EXPECT_TRUE(arrow.head().isEmpty()) << "a new arrow's head stays empty";

    arrow.setLine(QLineF(100, 100, 0, 100));
    arrow.updateHead();
    const QPolygonF before = arrow.head();
    // The head now belongs to a line that is gone: its points stay around (100, 100) although the
    // line has collapsed to (30, 30).
    arrow.setLine(QLineF(30, 30, 30, 30));
    arrow.updateHead();
    EXPECT_EQ(arrow.head(), before);
    for (const QPointF& p : arrow.head()) {
        EXPECT_FALSE(std::isnan(p.x()));
        EXPECT_FALSE(std::isnan(p.y()));
    }
}

TEST(AnnotationBounds, MarginsFollowEachItemsPen)
{
    AnnotationArrow arrow;
    // The margin is added on both sides, so the width is 100 + 2 * 54 = 208 and the height 0 + 2 *
    // 54 = 108.
    arrow.setLine(QLineF(10, 20, 110, 20));
    // (8 + 100) / 2 = 54 on every side of the 100 by 0 line.
    EXPECT_EQ(arrow.boundingRect(), QRectF(10 - 54, 20 - 54, 208, 108));

    // The given point is the centre of the square: 30 - 4 = 26 and 40 - 4 = 36. It is stored in
    // the rectangle while pos() stays at the origin, so code that looks for a handle must read
    // rect(), not pos().
    const AnnotationHandle handle(QPointF(30, 40), AnnotationHandle::BOTTOM_LEFT);
    EXPECT_EQ(handle.rect(), QRectF(26, 36, 8, 8));
    EXPECT_EQ(handle.pos(), QPointF(0, 0));
    // (4 + 80) / 2 = 42 around the 8 by 8 square.
    EXPECT_EQ(handle.boundingRect(), QRectF(30 - 46, 40 - 46, 92, 92));

    AnnotationFrame frame;
    // Negative sizes come from dragging up and to the left. Normalized, this is x = 100 - 40 = 60,
    // y = 100 - 30 = 70, 40 wide and 30 high; a margin put on the raw rectangle would land on the
    // wrong sides.
    frame.setRect(QRectF(100, 100, -40, -30));  // a dragged-over frame
    // 8 + 40 = 48 around the normalized rectangle.
    EXPECT_EQ(frame.boundingRect(), QRectF(60 - 48, 70 - 48, 40 + 96, 30 + 96));

    AnnotationHighlight highlight;
    highlight.setColor(Qt::green);
    highlight.updateBrush();
    highlight.setRect(QRectF(0, 0, 10, 10));
    // The pen has no width here, so the margin is 40 alone: from -40, and 10 + 2 * 40 = 90 in each
    // direction.
    EXPECT_EQ(highlight.pen().widthF(), 0.0);
    EXPECT_EQ(highlight.boundingRect(), QRectF(-40, -40, 90, 90));

    AnnotationTextBox box;
    // The expected value is taken from the box's current rect(), because that depends on the size
    // of its text and so on the font in use.
    EXPECT_EQ(box.boundingRect(), box.rect().adjusted(-4, -4, 4, 4));
}

TEST(AnnotationShapes, FrameIsOnlyItsOutlineWhileHighlightIsSolid)
{
    AnnotationFrame frame;
    frame.setRect(QRectF(0, 0, 100, 100));
    // The pen set here is 8 wide and centred on the edge, so around x = 0 it covers -4 to 4. That
    // is why 3.5 is a hit below and 5 is a miss.
    frame.updatePenAndBrush();
    EXPECT_TRUE(frame.shape().contains(QPointF(0, 50)));
    EXPECT_TRUE(frame.shape().contains(QPointF(3.5, 50)));
    EXPECT_FALSE(frame.shape().contains(QPointF(50, 50)));
    EXPECT_FALSE(frame.shape().contains(QPointF(5, 50)));

    // Filling changes the brush but not the hit area, so a press in the middle of a filled frame
    // still reaches whatever lies beneath it.
    frame.setFillFlag(true);
    frame.setColor(Qt::blue);
    frame.updatePenAndBrush();
    EXPECT_FALSE(frame.shape().contains(QPointF(50, 50))) << "a filled inside is no hit";

    AnnotationHighlight highlight;
    highlight.setRect(QRectF(0, 0, 100, 100));
    EXPECT_TRUE(highlight.shape().contains(QPointF(50, 50)));

    AnnotationArrow arrow;
    arrow.updatePen();
    arrow.setLine(QLineF(100, 100, 0, 100));
    // Same line as the pointing_right case, whose tip A is (82.716773, 89.935703). The head path
    // encloses no area, so its tip can be hit only because the shape gives the strokes some width.
    arrow.updateHead();
    EXPECT_TRUE(arrow.shape().contains(QPointF(50, 102)));  // on the broad line
    EXPECT_TRUE(arrow.shape().contains(QPointF(82.7, 89.9)));  // a tip of the head
    EXPECT_TRUE(arrow.shape().contains(QPointF(100, 100)));
    EXPECT_FALSE(arrow.shape().contains(QPointF(50, 120)));
}

TEST(AnnotationDropShadow, ArrowFrameAndTextBoxCarryTheirShadow)
{
    AnnotationArrow arrow;
    AnnotationFrame frame;
    AnnotationTextBox box;
    // Each item has its own effect object with the same settings: blur radius 5 and an offset of 4
    // right and 4 down.
    for (QGraphicsDropShadowEffect* shadow : {arrow.shadow(), frame.shadow(), box.shadow()}) {
        ASSERT_NE(shadow, nullptr);
        EXPECT_EQ(shadow->blurRadius(), 5.0);
        EXPECT_EQ(shadow->offset(), QPointF(4.0, 4.0));
    }
    // An item draws the effect installed on it and owns it. shadow() must return that same object,
    // or changes made through it would not show.
    EXPECT_EQ(arrow.graphicsEffect(), arrow.shadow());
    EXPECT_EQ(frame.graphicsEffect(), frame.shadow());
    EXPECT_EQ(box.graphicsEffect(), box.shadow());
    const AnnotationHighlight highlight;
    EXPECT_EQ(highlight.graphicsEffect(), nullptr);
}

struct SettingColourCase {
    const char* name;
    // Raw setting text, meant as red, green and blue separated by commas; outline is the colour a
    // new frame must make of it.
    const char* setting;
    QColor outline;
};

// The setting is printed in quotes so that missing text or stray commas can be seen in a failure
// message.
std::ostream& operator<<(std::ostream& out, const SettingColourCase& c)
{
    return out << c.name << " \"" << c.setting << "\"";
}

class AnnotationFrameOutline : public ::testing::TestWithParam<SettingColourCase> {};

TEST_P(AnnotationFrameOutline, StartsFromTheSelectedColourSetting)
{
    const SettingColourCase& c = GetParam();
    // Written before the frame exists, since the outline colour is checked straight after
    // construction.
    annotation_test::setSelectedColorSetting(c.setting);
    AnnotationFrame frame;
    EXPECT_EQ(frame.outlineColor(), c.outline);
    // QColor turns invalid when built from a channel outside 0 to 255, so clamping has to happen
    // before the colour is made.
    EXPECT_TRUE(frame.outlineColor().isValid());
    // Green must not show up anywhere: with both flags off, the item's colour reaches neither the
    // pen nor the brush.
    frame.setColor(Qt::green);
    frame.updatePenAndBrush();
    EXPECT_EQ(frame.pen().color(), c.outline);
    EXPECT_EQ(frame.brush().color(), QColor(Qt::transparent));
    EXPECT_EQ(frame.pen().widthF(), 8.0);
    EXPECT_EQ(frame.pen().capStyle(), Qt::RoundCap);
    EXPECT_EQ(frame.pen().joinStyle(), Qt::RoundJoin);
}

// Each field is handled by itself: "300,-5,128" gives 255, 0 and 128, and in "12,x" the bad second
// field does not spoil the 12. The value 99999999999 does not fit a 32-bit int, where
// QString::toInt() would report failure and return 0; the case demands 255, so size has to be told
// apart from unreadable text.
INSTANTIATE_TEST_SUITE_P(
    Settings, AnnotationFrameOutline,
    ::testing::Values(SettingColourCase{"plain", "0,128,255", QColor(0, 128, 255)},
                      SettingColourCase{"empty_is_red", "", QColor(255, 0, 0)},
                      SettingColourCase{"unreadable_part_is_zero", "12,x", QColor(12, 0, 0)},
                      SettingColourCase{"missing_fields_are_zero", "7", QColor(7, 0, 0)},
                      SettingColourCase{"empty_fields_are_zero", ",,9", QColor(0, 0, 9)},
                      SettingColourCase{"later_fields_ignored", "1,2,3,4", QColor(1, 2, 3)},
                      SettingColourCase{"out_of_range_clamped", "300,-5,128", QColor(255, 0, 128)},
                      SettingColourCase{"huge_clamped", "99999999999,0,0", QColor(255, 0, 0)}),
    [](const ::testing::TestParamInfo<SettingColourCase>& info) {
        return std::string(info.param.name);
    });

TEST(AnnotationColor, ParsesTheSettingTextWithClamping)
{
    EXPECT_EQ(AnnotationColor::fromSettingText(QStringLiteral("255,0,4")), QColor(255, 0, 4));
    EXPECT_EQ(AnnotationColor::fromSettingText(QStringLiteral("256,256,256")),
              QColor(255, 255, 255));
    EXPECT_EQ(AnnotationColor::fromSettingText(QStringLiteral("-1,-1000,0")), QColor(0, 0, 0));
    EXPECT_EQ(AnnotationColor::fromSettingText(QStringLiteral("a,b,c")), QColor(0, 0, 0));
    // Three fields carry no alpha, and the result must be fully opaque.
    EXPECT_EQ(AnnotationColor::fromSettingText(QStringLiteral("1,2,3")).alpha(), 255);
}

TEST(AnnotationFrameFlags, FlagsCopyTheColourAndClearingThemKeepsIt)
{
    annotation_test::setSelectedColorSetting("0,128,255");
    AnnotationFrame frame;
    frame.setColor(QColor(200, 10, 10));
    frame.setFrameFlag(true);
    // With the frame flag on, the item's colour has replaced the setting's (0, 128, 255) in the
    // outline by the time this returns. The fill flag is off, so the brush stays transparent.
    frame.updatePenAndBrush();
    EXPECT_EQ(frame.pen().color(), QColor(200, 10, 10));
    EXPECT_EQ(frame.brush().color(), QColor(Qt::transparent));

    // Clearing the flag stops further copying but does not go back to the setting. The new colour
    // (1, 2, 3) therefore reaches the brush through the fill flag, while the pen keeps (200, 10,
    // 10).
    frame.setFrameFlag(false);
    frame.setFillFlag(true);
    frame.setColor(QColor(1, 2, 3));
    frame.updatePenAndBrush();
    EXPECT_EQ(frame.pen().color(), QColor(200, 10, 10)) << "outline keeps the colour last copied";
    EXPECT_EQ(frame.brush().color(), QColor(1, 2, 3));
}

TEST(AnnotationRecolour, OnlySelectedItemsTakeANewColourAtOnce)
{
    AnnotationInterface scene;
    SceneMouse mouse(scene);
    // Set before the drags, because new items take the scene's colour of that moment.
    scene.setColor(Qt::red);
    scene.setMode(AnnotationInterface::MODE_ARROW);
    mouse.drag({10, 10}, {100, 10});
    scene.setMode(AnnotationInterface::MODE_HIGHLIGHT);
    mouse.drag({10, 50}, {100, 90});
    // The empty list touches no existing item but turns the status on for frames drawn later.
    // Without it the frame below would take its outline from the setting instead of red.
    scene.setFrameStatusForSelectedItem({}, true);
    scene.setMode(AnnotationInterface::MODE_FRAME);
    mouse.drag({10, 150}, {100, 190});
    ASSERT_EQ(scene.undoList().size(), 3);
    auto* arrow = qgraphicsitem_cast<AnnotationArrow*>(scene.undoList()[0]);
    auto* highlight = qgraphicsitem_cast<AnnotationHighlight*>(scene.undoList()[1]);
    auto* frame = qgraphicsitem_cast<AnnotationFrame*>(scene.undoList()[2]);
    ASSERT_TRUE(arrow && highlight && frame);
    EXPECT_EQ(frame->pen().color(), QColor(Qt::red));

    const QList<QGraphicsItem*> all{arrow, highlight, frame};
    // All three are listed but none is selected. Each stores the new colour, as arrow->color()
    // shows, while pens and brushes stay red.
    scene.setColorForSelectedItem(all, Qt::blue);
    EXPECT_EQ(scene.color(), QColor(Qt::blue));
    EXPECT_EQ(arrow->pen().color(), QColor(Qt::red));
    EXPECT_EQ(highlight->brush().color(), QColor(Qt::red));
    EXPECT_EQ(frame->pen().color(), QColor(Qt::red));
    EXPECT_EQ(arrow->color(), QColor(Qt::blue));

    for (QGraphicsItem* item : all)
        item->setSelected(true);
    // The items are selected now, so the same call also updates what they draw with, including the
    // highlight's pen.
    scene.setColorForSelectedItem(scene.selectedItems(), Qt::green);
    EXPECT_EQ(arrow->pen().color(), QColor(Qt::green));
    EXPECT_EQ(highlight->brush().color(), QColor(Qt::green));
    EXPECT_EQ(highlight->pen().color(), QColor(Qt::green));
    EXPECT_EQ(frame->pen().color(), QColor(Qt::green));
}

TEST(AnnotationFillAndFrameStatus, ReachOnlyListedFramesAndNewOnes)
{
    AnnotationInterface scene;
    SceneMouse mouse(scene);
    scene.setMode(AnnotationInterface::MODE_FRAME);
    mouse.drag({10, 10}, {100, 100});
    auto* first = qgraphicsitem_cast<AnnotationFrame*>(scene.undoList().first());
    // The flag of the listed frame changes at once, but its brush does not, as nothing has updated
    // the look yet.
    scene.setFillStatusForSelectedItem({first}, true);
    EXPECT_TRUE(first->fillFlag());
    EXPECT_FALSE(first->frameFlag());
    EXPECT_EQ(first->brush().color(), QColor(Qt::transparent)) << "look changes only later";
    // The first frame is not listed and keeps its flag off; the scene's own status changes all the
    // same and is handed to the next frame.
    scene.setFrameStatusForSelectedItem({}, true);
    EXPECT_FALSE(first->frameFlag());
    EXPECT_TRUE(scene.fillStatus());
    EXPECT_TRUE(scene.frameStatus());

    scene.setColor(QColor(9, 99, 199));
    // The new frame starts with both statuses and is already updated, so pen and brush show the
    // scene's colour without a further call.
    mouse.drag({200, 10}, {300, 100});
    auto* second = qgraphicsitem_cast<AnnotationFrame*>(scene.undoList().last());
    EXPECT_TRUE(second->fillFlag());
    EXPECT_TRUE(second->frameFlag());
    EXPECT_EQ(second->brush().color(), QColor(9, 99, 199));
    EXPECT_EQ(second->pen().color(), QColor(9, 99, 199));
}

TEST(AnnotationSetFont, ReachesTheTextOfASelectedBoxOnly)
{
    AnnotationInterface scene;
    SceneMouse mouse(scene);
    scene.setMode(AnnotationInterface::MODE_TEXT);
    mouse.click({10, 10});
    auto* box = qgraphicsitem_cast<AnnotationTextBox*>(scene.undoList().first());
    scene.setMode(AnnotationInterface::MODE_FRAME);
    mouse.drag({300, 300}, {400, 400});
    auto* frame = scene.undoList().last();

    QFont bold(QStringLiteral("Open Sans"));
    bold.setWeight(QFont::Bold);
    bold.setPointSize(21);
    // With just a frame selected, the font is stored in the scene but must not leak into the
    // unselected text box.
    frame->setSelected(true);
    scene.setFont(bold);
    EXPECT_EQ(scene.font(), bold);
    EXPECT_NE(box->text()->font(), bold);

    // The frame is deselected and the box selected, then the same font is sent again: selection is
    // the one thing that differs between the two checks.
    scene.clearSelection();
    box->setSelected(true);
    scene.setFont(bold);
    EXPECT_EQ(box->text()->font(), bold);
}

class AnnotationTextFocus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Items receive focus events only while their scene is active, so this comes before
        // anything that sets focus.
        annotation_test::activate(scene);
        scene.setColor(QColor(10, 20, 30));
        scene.setMode(AnnotationInterface::MODE_TEXT);
        mouse.click({10, 10});
        box = qgraphicsitem_cast<AnnotationTextBox*>(scene.undoList().first());
        ASSERT_NE(box, nullptr);
        // Clicking may leave the text focused. Setting focus on an item that already has it sends
        // no new event, so every test starts from an unfocused text.
        box->text()->clearFocus();
    }

    AnnotationInterface scene;
    // Declared after scene because it is built from it; members are initialized in the order of
    // declaration.
    SceneMouse mouse{scene};
    // Borrowed from the scene's undo list, so the fixture does not delete it.
    AnnotationTextBox* box = nullptr;
};

TEST_F(AnnotationTextFocus, TextOfAnUnselectedBoxGetsNoFocusSignal)
{
    QSignalSpy focus(box->text(), &AnnotationText::hasFocusSignal);
    // The text does get focus here, but its box is not selected, so neither the signal nor the
    // scene's flag follows.
    box->text()->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(focus.count(), 0);
    EXPECT_FALSE(scene.textBoxFocus());
}

TEST_F(AnnotationTextFocus, SelectedBoxColoursTheSelectedTextFromTheSetting)
{
    annotation_test::setSelectedColorSetting("0,128,255");
    AnnotationText* text = box->text();
    QTextCursor all = text->textCursor();
    all.select(QTextCursor::Document);
    // textCursor() returns a copy, so the selection has no effect on the item until the cursor is
    // set back.
    text->setTextCursor(all);

    QSignalSpy focus(text, &AnnotationText::hasFocusSignal);
    box->setSelected(true);
    // One call gives two colours: the box's pen takes (1, 2, 3), while the focus it causes makes
    // the text take the setting's (0, 128, 255).
    scene.setColorForSelectedItem(scene.selectedItems(), QColor(1, 2, 3));  // focuses the text
    EXPECT_EQ(focus.count(), 1);
    EXPECT_TRUE(scene.textBoxFocus());
    EXPECT_EQ(text->color(), QColor(0, 128, 255));
    EXPECT_EQ(box->pen().color(), QColor(1, 2, 3));
    EXPECT_EQ(box->backgroundColor(), QColor(238, 232, 170));

    QTextCursor probe(text->document());
    // charFormat() describes the character just before the cursor, so position 3 reads the third
    // one and the placeholder text must be at least that long.
    probe.setPosition(3);
    EXPECT_EQ(probe.charFormat().foreground().color(), QColor(0, 128, 255));

    // Focus-out clears the selection, so focusing again colours nothing new.
    annotation_test::DebugCapture debug;
    text->clearFocus();
    EXPECT_TRUE(debug.contains(QStringLiteral("AnnotationText::focusOutEvent() called")));
    EXPECT_FALSE(text->textCursor().hasSelection());
    // A different colour makes a leftover selection visible: had focus-out kept it, the probe
    // below would read yellow.
    annotation_test::setSelectedColorSetting("255,255,0");
    text->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(focus.count(), 2);
    probe.setPosition(3);
    EXPECT_EQ(probe.charFormat().foreground().color(), QColor(0, 128, 255));
}

TEST_F(AnnotationTextFocus, EmptySettingKeepsTheBoxColourForSelectedText)
{
    annotation_test::setSelectedColorSetting("");
    box->setSelected(true);
    // The box's colour arrives in the text unchanged here, whereas in the test above the setting's
    // colour took its place.
    box->setColor(QColor(40, 50, 60));
    EXPECT_EQ(box->text()->color(), QColor(40, 50, 60));
}

TEST_F(AnnotationTextFocus, PressInTextModeClearsTheTextBoxFocusFlag)
{
    box->setSelected(true);
    box->setColor(Qt::blue);
    // Colouring the selected box has focused its text. If the flag were not set here, finding it
    // cleared after the click would prove nothing.
    ASSERT_TRUE(scene.textBoxFocus());
    mouse.click({300, 300});
    EXPECT_FALSE(scene.textBoxFocus());
    // One box from SetUp() and one from this click: the press both clears the flag and adds a new
    // text box.
    EXPECT_EQ(scene.undoList().size(), 2);
}

}  // namespace
