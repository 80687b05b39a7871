// Desktop coordinates, the snap list and the border hit test, on desktops described by
// tables (FakeDesktop), including layouts X11 cannot produce.
#include "screenshot/widgets/WindowGeometry.h"
#include "support/FakeDesktop.h"

#include <gtest/gtest.h>

#include "screenshot/widgets/QtPrinters.h"

#include <memory>

namespace {

using tqtest::FakeDesktop;
using WindowGeometry::borderHitTest;

struct HitCase {
    int width, height, x, y, expected;
};

void PrintTo(const HitCase& c, std::ostream* os)
{
    *os << c.width << "x" << c.height << " at (" << c.x << ", " << c.y << ")";
}

class BorderHitTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(BorderHitTest, ClassifiesPointNearEdgeOrCorner)
{
    const HitCase c = GetParam();
    EXPECT_EQ(borderHitTest(QRect(7, 9, c.width, c.height), c.x, c.y), c.expected)
        << c.width << "x" << c.height << " at (" << c.x << ", " << c.y << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BorderHitTest,
    ::testing::Values(
        // The edges and corners of a 100 by 50 rectangle, and its middle.
        HitCase{100, 50, 50, 3, 1}, HitCase{100, 50, 50, 47, 2}, HitCase{100, 50, 2, 25, 4},
        HitCase{100, 50, 97, 25, 8}, HitCase{100, 50, 3, 3, 5}, HitCase{100, 50, 97, 47, 10},
        HitCase{100, 50, 97, 3, 9}, HitCase{100, 50, 3, 47, 6}, HitCase{100, 50, 50, 25, 0},
        // The band is 10 pixels: 10 away still counts, 11 does not.
        HitCase{100, 50, 10, 25, 4}, HitCase{100, 50, 11, 25, 0}, HitCase{100, 50, 15, 25, 0},
        HitCase{100, 50, 50, 40, 2}, HitCase{100, 50, 50, 39, 0},
        // The corner zone is 20 pixels along each edge.
        HitCase{100, 50, 19, 5, 5}, HitCase{100, 50, 20, 5, 1}, HitCase{100, 50, 80, 45, 2},
        HitCase{100, 50, 81, 45, 10},
        // Exactly between two corners of a small square: bottom-left wins the tie.
        HitCase{20, 20, 10, 10, 6},
        // Points just outside the rectangle still find their edge.
        HitCase{100, 50, -3, 25, 4}, HitCase{100, 50, 50, 52, 2}));

struct SpanCase {
    QPoint a, b;
    QRect expected;
};

void PrintTo(const SpanCase& c, std::ostream* os)
{
    PrintTo(c.a, os);
    *os << " to ";
    PrintTo(c.b, os);
}

class RectFromPoints : public ::testing::TestWithParam<SpanCase> {};

TEST_P(RectFromPoints, SpansBothPointsWhateverTheirOrder)
{
    const SpanCase c = GetParam();
    EXPECT_EQ(WindowGeometry::rectFromPoints(c.a, c.b), c.expected);
    EXPECT_EQ(WindowGeometry::rectFromPoints(c.b, c.a), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RectFromPoints,
    ::testing::Values(SpanCase{{5, 5}, {5, 5}, QRect(5, 5, 1, 1)},
                      SpanCase{{10, 2}, {3, 8}, QRect(QPoint(3, 2), QPoint(10, 8))},
                      SpanCase{{-4, 7}, {6, -2}, QRect(QPoint(-4, -2), QPoint(6, 7))}));

// A primary monitor at (0, 0) with a 40-pixel panel at its foot and a second monitor to
// its left, so the virtual desktop starts at x = -1280.
std::shared_ptr<FakeDesktop> leftExtendedDesktop()
{
    auto desktop = std::make_shared<FakeDesktop>();
    desktop->screenList = {
        {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)},
        {QRect(-1280, 0, 1280, 1024), QRect(-1280, 0, 1280, 1024)},
    };
    using W = FakeDesktop;
    DesktopWindow hidden = W::window(QRect(0, 0, 500, 500), "hidden");
    hidden.visible = false;
    desktop->windows = {
        W::window(QRect(100, 100, 800, 600), "Editor",
                  {W::window(QRect(110, 130, 300, 200), QString(),
                             {W::window(QRect(120, 140, 50, 50), "deep")})}),
        hidden,
        W::window(QRect(200, 200, 0, 50), "no width"),
        W::window(QRect(200, 200, 50, 0), "no height"),
        W::window(QRect(-1000, 100, 400, 300), QString("")),
        // Covers the whole desktop: it and what lies behind it are out, its child stays.
        W::window(QRect(-1280, 0, 3200, 1080), "Desktop",
                  {W::window(QRect(-1200, 900, 64, 64), "icon")}),
        W::window(QRect(300, 300, 100, 100), "behind the desktop window"),
    };
    return desktop;
}

class WindowGeometryFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_desktop = leftExtendedDesktop();
        WindowGeometry::setDesktop(m_desktop);
    }
    void TearDown() override { WindowGeometry::setDesktop(nullptr); }

    std::shared_ptr<FakeDesktop> m_desktop;
};

TEST_F(WindowGeometryFake, DesktopCoordinatesStartAtTheLeftmostScreen)
{
    EXPECT_EQ(WindowGeometry::zovodevGeometry(), QRect(-1280, 0, 3200, 1080));
    EXPECT_EQ(WindowGeometry::toZovodev(QPoint(0, 0)), QPoint(1280, 0));
    EXPECT_EQ(WindowGeometry::toZovodev(QPoint(-1280, 17)), QPoint(0, 17));
    EXPECT_EQ(WindowGeometry::toZovodevX(-1), 1279);
    EXPECT_EQ(WindowGeometry::toZovodevY(5), 5);
    EXPECT_EQ(WindowGeometry::screenTopLeft(0), QPoint(1280, 0));
    EXPECT_EQ(WindowGeometry::screenTopLeft(1), QPoint(0, 0));
    EXPECT_EQ(WindowGeometry::screenRects(),
              (QList<QRect>{QRect(1280, 0, 1920, 1080), QRect(0, 0, 1280, 1024)}));
}

TEST_F(WindowGeometryFake, SnapListRunsFrontToBackChildrenFirstAndEndsWithScreens)
{
    const QList<SnapRect> expected = {
        {QRect(1400, 140, 50, 50), "deep"},     {QRect(1390, 130, 300, 200), QString()},
        {QRect(1380, 100, 800, 600), "Editor"}, {QRect(280, 100, 400, 300), QString()},
        {QRect(80, 900, 64, 64), "icon"},       {QRect(1280, 0, 1920, 1080), "screen"},
        {QRect(0, 0, 1280, 1024), "screen"},
    };
    const QList<SnapRect> list = WindowGeometry::snapRects();
    ASSERT_EQ(list.size(), expected.size());
    for (int i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i], expected[i]) << "entry " << i;
        // A window without a title has a null name, not an empty one.
        EXPECT_EQ(list[i].name.isNull(), expected[i].name.isNull()) << "entry " << i;
    }
}

TEST_F(WindowGeometryFake, SnapListAndDesktopAreTakenOnceUntilTheDesktopIsReplaced)
{
    const QList<SnapRect> first = WindowGeometry::snapRects();
    m_desktop->windows.clear();
    m_desktop->screenList.append({QRect(1920, 0, 800, 600), QRect(1920, 0, 800, 600)});
    EXPECT_EQ(WindowGeometry::snapRects(), first);
    EXPECT_EQ(WindowGeometry::zovodevGeometry(), QRect(-1280, 0, 3200, 1080));

    WindowGeometry::setDesktop(m_desktop);
    EXPECT_EQ(WindowGeometry::zovodevGeometry(), QRect(-1280, 0, 4000, 1080));
    EXPECT_EQ(WindowGeometry::snapRects().size(), 3);
}

struct UnderPointCase {
    QPoint point;  // desktop coordinates
    SnapRect expected;
};

void PrintTo(const UnderPointCase& c, std::ostream* os)
{
    PrintTo(c.point, os);
}

class RectUnderPoint : public WindowGeometryFake,
                       public ::testing::WithParamInterface<UnderPointCase> {};

TEST_P(RectUnderPoint, FindsFrontMostEntryThatIsNotTheScreensWorkArea)
{
    const QRect fallback(0, 0, 3200, 1080);
    const QList<SnapRect> list = WindowGeometry::snapRects();
    const UnderPointCase c = GetParam();
    const SnapRect found =
        WindowGeometry::rectUnderPoint(&list, fallback, c.point.x(), c.point.y());
    EXPECT_EQ(found, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RectUnderPoint,
    ::testing::Values(
        // A child in front of its parent, edges included.
        UnderPointCase{{1420, 160}, {QRect(1400, 140, 50, 50), "deep"}},
        UnderPointCase{{1449, 189}, {QRect(1400, 140, 50, 50), "deep"}},
        UnderPointCase{{1395, 135}, {QRect(1390, 130, 300, 200), QString()}},
        UnderPointCase{{2179, 699}, {QRect(1380, 100, 800, 600), "Editor"}},
        UnderPointCase{{300, 150}, {QRect(280, 100, 400, 300), QString()}},
        // Bare primary monitor: its entry differs from its work area (the panel), so the
        // monitor is found.
        UnderPointCase{{2500, 1060}, {QRect(1280, 0, 1920, 1080), "screen"}},
        // Bare left monitor, whose work area is the whole monitor: its entry is skipped.
        // The work area is looked up for the point's own screen and compared in desktop
        // coordinates; mixing the two would match the primary's work area instead.
        UnderPointCase{{100, 500}, {QRect(0, 0, 3200, 1080), "zovodev"}},
        // Below the shorter monitor no screen lies at all.
        UnderPointCase{{100, 1050}, {QRect(0, 0, 3200, 1080), "zovodev"}}));

TEST(RectUnderPointLists, MaximisedWindowEqualToTheWorkAreaIsPassedOver)
{
    auto desktop = std::make_shared<FakeDesktop>();
    desktop->screenList = {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)}};
    desktop->windows = {FakeDesktop::window(QRect(0, 0, 1920, 1040), "Maximised")};
    WindowGeometry::setDesktop(desktop);
    const QList<SnapRect> list = WindowGeometry::snapRects();
    EXPECT_EQ(WindowGeometry::rectUnderPoint(&list, QRect(0, 0, 1920, 1080), 500, 500),
              SnapRect(QRect(0, 0, 1920, 1080), "screen"));
    EXPECT_EQ(WindowGeometry::rectUnderPoint(nullptr, QRect(1, 2, 3, 4), 500, 500),
              SnapRect(QRect(1, 2, 3, 4), "zovodev"));
    WindowGeometry::setDesktop(nullptr);
}

}  // namespace
