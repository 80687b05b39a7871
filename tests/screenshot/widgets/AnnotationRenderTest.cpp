// Pixels of rendered annotations: the frame's outline colour, the highlight's blend
// with what lies below it, the hover darkening, the text box's inside, and the handles
// shown or hidden by the handle-visibility state.

#include "AnnotationTestSupport.h"

#include "screenshot/widgets/annotations/AnnotationArrow.h"
#include "screenshot/widgets/annotations/AnnotationFrame.h"
#include "screenshot/widgets/annotations/AnnotationHandle.h"
#include "screenshot/widgets/annotations/AnnotationHighlight.h"
#include "screenshot/widgets/annotations/AnnotationInterface.h"
#include "screenshot/widgets/annotations/AnnotationText.h"
#include "screenshot/widgets/annotations/AnnotationTextBox.h"

#include <gtest/gtest.h>

#include <ostream>

using annotation_test::near;
using annotation_test::render;
using annotation_test::SceneMouse;

namespace {

// Draws annotations with a simulated mouse, renders the scene over a plain background and compares
// single pixels with worked-out colours. The canvas is rendered at one pixel per scene unit, so
// scene coordinates serve directly as pixel positions. Settings, colours and statuses are put in
// place before a drag, because new items pick them up as they are drawn. Some state, such as
// handle visibility and the size of a text box, is brought up to date during painting, so those
// tests render before they read it.
const QRectF Canvas(0, 0, 300, 200);

class AnnotationRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A blue that differs from the scene colours used in these tests, so a pixel shows whether
        // the outline came from the setting or from the scene.
        annotation_test::setSelectedColorSetting("0,128,255");
        // A fixed rectangle keeps the scene from growing with its items.
        scene.setSceneRect(Canvas);
    }

    // Takes the newest entry of the undo list as the frame just drawn; the cast gives null if that
    // entry is some other kind of item.
    AnnotationFrame* drawFrame(QPointF from, QPointF to)
    {
        scene.setMode(AnnotationInterface::MODE_FRAME);
        mouse.drag(from, to);
        return qgraphicsitem_cast<AnnotationFrame*>(scene.undoList().last());
    }

    QColor pixel(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

    AnnotationInterface scene;
    SceneMouse mouse{scene};
};

TEST_F(AnnotationRender, FrameOutlineTakesTheSelectedColourAndLeavesTheInsideClear)
{
    // Red must not appear in the image: without the frame flag the outline follows the setting.
    scene.setColor(Qt::red);
    ASSERT_NE(drawFrame({20, 20}, {120, 100}), nullptr);
    const QImage image = render(scene, Canvas, Qt::white);
    // The 8-pixel pen is centred on the edge x = 20 (pixels 16 to 23).
    EXPECT_EQ(pixel(image, 20, 60), QColor(0, 128, 255));
    EXPECT_EQ(pixel(image, 70, 20), QColor(0, 128, 255));
    // The pen ends at 20 + 4 = 24, and its shadow, moved by 4 and blurred by 5, at about 33. At 70
    // the sample is clear of both; nearer the edge it would pick up grey.
    EXPECT_EQ(pixel(image, 70, 60), QColor(Qt::white));
    EXPECT_EQ(pixel(image, 70, 10), QColor(Qt::white));
}

TEST_F(AnnotationRender, FrameFlagDrawsTheOutlineInTheSceneColour)
{
    scene.setColor(QColor(10, 200, 30));
    // No frame is listed, so this just sets the status that the next drawn frame starts with.
    scene.setFrameStatusForSelectedItem({}, true);
    drawFrame({20, 20}, {120, 100});
    const QImage image = render(scene, Canvas, Qt::white);
    EXPECT_EQ(pixel(image, 20, 60), QColor(10, 200, 30));
    EXPECT_EQ(pixel(image, 70, 60), QColor(Qt::white));
}

TEST_F(AnnotationRender, FillFlagFillsTheFrame)
{
    scene.setColor(QColor(10, 200, 30));
    scene.setFillStatusForSelectedItem({}, true);
    drawFrame({20, 20}, {120, 100});
    const QImage image = render(scene, Canvas, Qt::white);
    EXPECT_EQ(pixel(image, 70, 60), QColor(10, 200, 30));
    // The two flags are independent: filling uses the scene's colour while the outline keeps the
    // setting's.
    EXPECT_EQ(pixel(image, 20, 60), QColor(0, 128, 255));
}

TEST_F(AnnotationRender, HoveredFrameIsDrawnDarkerByFactor130)
{
    annotation_test::setSelectedColorSetting("255,0,0");
    AnnotationFrame* frame = drawFrame({20, 20}, {120, 100});
    // The hover event goes straight to the frame, without any pointer position.
    annotation_test::hover(scene, frame, QEvent::GraphicsSceneHoverEnter);
    QImage image = render(scene, Canvas, Qt::white);
    // darker(130) keeps hue and saturation and divides the value by 1.3:
    // 255 * 100 / 130 = 196.15 -> 196.
    EXPECT_TRUE(near(pixel(image, 20, 60), QColor(196, 0, 0), 1))
        << qPrintable(pixel(image, 20, 60).name());
    // darker() leaves alpha alone, so a brush with alpha 0 still paints nothing.
    EXPECT_EQ(pixel(image, 70, 60), QColor(Qt::white)) << "a transparent inside stays clear";

    annotation_test::hover(scene, frame, QEvent::GraphicsSceneHoverLeave);
    image = render(scene, Canvas, Qt::white);
    // Darkening is applied while drawing and not stored, so the exact setting colour is back after
    // the pointer leaves.
    EXPECT_EQ(pixel(image, 20, 60), QColor(255, 0, 0));
}

TEST_F(AnnotationRender, SelectedFrameOfAMixedColourIsDarkened)
{
    AnnotationFrame* frame = drawFrame({20, 20}, {120, 100});
    // Selection alone darkens the frame; no hover event is sent here. A mixed colour also shows
    // that green and blue shrink in the same ratio, which pure red cannot.
    frame->setSelected(true);
    const QImage image = render(scene, Canvas, Qt::white);
    // (0, 128, 255) is hue 210, full saturation, value 255. darker(130): value
    // 255 * 100 / 130 = 196; green = 196 * 128 / 255 = 98.4 -> 98; blue = 196.
    EXPECT_TRUE(near(pixel(image, 20, 60), QColor(0, 98, 196), 1))
        << qPrintable(pixel(image, 20, 60).name());
}

struct BlendCase {
    const char* name;
    QColor colour;
    QColor background;
    QColor expected;  // 0.7 * colour + 0.3 * background, per channel
};

std::ostream& operator<<(std::ostream& out, const BlendCase& c)
{
    return out << c.name;
}

class AnnotationHighlightBlend : public ::testing::TestWithParam<BlendCase> {};

TEST_P(AnnotationHighlightBlend, IsSevenTenthsColourOverTheBackground)
{
    const BlendCase& c = GetParam();
    // This fixture is separate from AnnotationRender and carries no members, so the test builds
    // its own scene and mouse.
    AnnotationInterface scene;
    SceneMouse mouse(scene);
    scene.setSceneRect(Canvas);
    scene.setColor(c.colour);
    scene.setMode(AnnotationInterface::MODE_HIGHLIGHT);
    mouse.drag({50, 50}, {150, 120});
    ASSERT_EQ(scene.undoList().size(), 1);
    const QImage image = render(scene, Canvas, c.background);
    // The centre of the dragged rectangle, (50 + 150) / 2 and (50 + 120) / 2, far from its edges.
    const QColor inside = image.pixelColor(100, 85);
    // Opacity and colours are rounded to 8 bits on the way, and halves such as 76.5 or 178.5 may
    // go either way, hence the tolerance of 2.
    EXPECT_TRUE(near(inside, c.expected, 2)) << qPrintable(inside.name());
    EXPECT_EQ(image.pixelColor(20, 20), c.background);
}

// The third case has different numbers in every channel, so swapped weights would show: 0.3 * 200
// + 0.7 * 40 = 88 instead of 152.
INSTANTIATE_TEST_SUITE_P(
    Colours, AnnotationHighlightBlend,
    ::testing::Values(
        // 0.7 * 255 + 0.3 * 255 = 255; 0.7 * 0 + 0.3 * 255 = 76.5.
        BlendCase{"red_over_white", QColor(255, 0, 0), QColor(255, 255, 255), QColor(255, 77, 77)},
        // 0.7 * 255 = 178.5.
        BlendCase{"white_over_black", QColor(255, 255, 255), QColor(0, 0, 0),
                  QColor(178, 178, 178)},
        // 0.7 * 200 + 0.3 * 40 = 152; 0.7 * 100 + 0.3 * 80 = 94; 0.3 * 120 = 36.
        BlendCase{"orange_over_slate", QColor(200, 100, 0), QColor(40, 80, 120),
                  QColor(152, 94, 36)}),
    [](const ::testing::TestParamInfo<BlendCase>& info) { return std::string(info.param.name); });

TEST_F(AnnotationRender, HoveredArrowIsDrawnDarker)
{
    scene.setColor(QColor(0, 0, 255));
    scene.setMode(AnnotationInterface::MODE_ARROW);
    mouse.drag({200, 100}, {100, 100});
    auto* arrow = qgraphicsitem_cast<AnnotationArrow*>(scene.undoList().last());
    ASSERT_NE(arrow, nullptr);
    QImage image = render(scene, Canvas, Qt::white);
    // The middle of the line is 50 from both ends, out of reach of the head, whose strokes are 20
    // long.
    EXPECT_EQ(image.pixelColor(150, 100), QColor(0, 0, 255));
    annotation_test::hover(scene, arrow, QEvent::GraphicsSceneHoverEnter);
    image = render(scene, Canvas, Qt::white);
    // 255 * 100 / 130 = 196.
    EXPECT_TRUE(near(image.pixelColor(150, 100), QColor(0, 0, 196), 1));
}

TEST_F(AnnotationRender, RecolouredTextBoxKeepsItsPaleYellowInside)
{
    scene.setMode(AnnotationInterface::MODE_TEXT);
    mouse.click({40, 40});
    auto* box = qgraphicsitem_cast<AnnotationTextBox*>(scene.undoList().last());
    ASSERT_NE(box, nullptr);
    // Selected just for the recolouring, since unselected items do not change their look at once.
    // It is deselected again because a selected or hovered box could be drawn in another shade
    // than the exact blue expected below.
    box->setSelected(true);
    scene.setColorForSelectedItem(scene.selectedItems(), QColor(0, 0, 255));
    box->setSelected(false);
    mouse.hoverAt({290, 190});  // the pointer leaves the box
    ASSERT_FALSE(box->isHovered());

    const QImage image = render(scene, Canvas, Qt::white);
    // The text's own rectangle is used as if it were in box coordinates, which holds as long as
    // the text sits at the box's origin.
    const QRectF textRect = box->mapRectToScene(box->text()->boundingRect());
    const int midY = static_cast<int>(textRect.center().y());
    // The outline is centred on the box edge, 5 outside the text.
    EXPECT_EQ(image.pixelColor(static_cast<int>(textRect.left()) - 5, midY), QColor(0, 0, 255));
    // Inside the text's own margin no glyph is drawn: the box's fill shows.
    EXPECT_EQ(image.pixelColor(static_cast<int>(textRect.left()) + 1, midY), QColor(238, 232, 170));
}

TEST_F(AnnotationRender, BoxAroundAnEmptyTextIsTheTextsRectGrownByFive)
{
    scene.setMode(AnnotationInterface::MODE_TEXT);
    mouse.click({40, 40});
    auto* box = qgraphicsitem_cast<AnnotationTextBox*>(scene.undoList().last());
    // The first paint fits the box to the placeholder text, which gives a width to compare with
    // later.
    render(scene, Canvas, Qt::white);
    const QRectF placeholderRect = box->rect();
    EXPECT_EQ(placeholderRect, box->text()->boundingRect().adjusted(-5, -5, 5, 5));
    box->text()->setPlainText(QString());
    render(scene, Canvas, Qt::white);  // the box follows its text when it paints
    const QRectF b = box->text()->boundingRect();
    // The 5 is added on both sides, so the origin moves by 5 but width and height grow by 10.
    EXPECT_EQ(box->rect(), QRectF(b.x() - 5, b.y() - 5, b.width() + 10, b.height() + 10));
    EXPECT_LT(box->rect().width(), placeholderRect.width());
}

TEST_F(AnnotationRender, HandleStateDecidesWhetherHandlesShowAtThePaint)
{
    AnnotationFrame* frame = drawFrame({20, 20}, {120, 100});
    // The state is a request that painting carries out on the handles, so each check of
    // isVisible() below follows a render.
    EXPECT_EQ(frame->state(), AnnotationHandle::HandlesHidden);
    render(scene, Canvas, Qt::white);
    for (AnnotationHandle* handle : frame->handles())
        EXPECT_FALSE(handle->isVisible());

    // The frame is not filled and its hit area is the outline anyway, so the press must land on
    // the left edge at x = 20; one in the middle would miss.
    mouse.click({20, 60});  // press on the outline
    EXPECT_EQ(frame->state(), AnnotationHandle::ItemPressed);
    EXPECT_TRUE(frame->isSelected());
    QImage image = render(scene, Canvas, Qt::white);
    for (AnnotationHandle* handle : frame->handles())
        EXPECT_TRUE(handle->isVisible());
    // The handle's dark translucent square over the selected (darkened) outline.
    EXPECT_NE(image.pixelColor(120, 100), QColor(0, 98, 196));

    mouse.click({250, 180});  // empty space clears every state
    EXPECT_EQ(frame->state(), AnnotationHandle::HandlesHidden);
    render(scene, Canvas, Qt::white);
    for (AnnotationHandle* handle : frame->handles())
        EXPECT_FALSE(handle->isVisible());
}

TEST_F(AnnotationRender, FrameWritesItsDebugTextAtEveryPaint)
{
    drawFrame({20, 20}, {120, 100});
    // Created after the drawing and before the render, so that the message found comes from this
    // paint.
    annotation_test::DebugCapture debug;
    render(scene, Canvas, Qt::white);
    // The text is matched as written, with its number and the two spaces after the colon, so
    // rewording the message in the frame's painting breaks this test.
    EXPECT_TRUE(debug.contains(QStringLiteral("line:  390 AnnotationFrame:: paint")));
}

}  // namespace
