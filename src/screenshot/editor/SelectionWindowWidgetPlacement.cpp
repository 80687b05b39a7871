// The editing window's placement search for its two toolbars.

#include "screenshot/editor/SelectionWindowWidget.h"

#include "screenshot/widgets/WindowGeometry.h"
#include "screenshot/widgets/toolbars/ActionToolbar.h"
#include "screenshot/widgets/toolbars/EditToolbar.h"

#include <QDebug>
#include <QString>

using namespace ToolbarPlacement;

namespace {

// The rule that opens and ends each search in the debug output.
constexpr int kRuleLength = 41;
// Kept apart from kRuleLength, so the dashes around a listed screen can change without touching
// the rules around a search.
constexpr int kListingRuleLength = 41;

// Streams without quoting, because qDebug would otherwise put the string in quotes and print its
// tabs and line feeds as escapes. Lead and rule are joined first, as separate items would get a
// space between them.
void debugRule(const char* lead, int length, QChar c)
{
    qDebug().noquote() << QString::fromLatin1(lead) + QString(length, c);
}

// Every value but ACTION_TOOLBAR reads as the edit toolbar, so callers rule out other values with
// isToolbarType first.
const char* toolbarName(toolbar_type type)
{
    return type == ACTION_TOOLBAR ? "action toolbar" : "edit toolbar";
}

// The editing window's debug texts of the searches and of the collision test.
class EditingWindowTrace : public Trace {
public:
    void screenListed(int number, const QRect& screen) override
    {
        debugRule("\t", kListingRuleLength, QLatin1Char('-'));
        qDebug() << "\tscreen[" << number << "].x(): " << screen.x();
        qDebug() << "\tscreen[" << number << "].y(): " << screen.y();
        qDebug() << "\tscreen[" << number << "].width(): " << screen.width();
        qDebug() << "\tscreen[" << number << "].height(): " << screen.height();
        debugRule("\t", kListingRuleLength, QLatin1Char('-'));
    }
    void collisionScreen(int number) override
    {
        qDebug() << "\n\tcheck screen[" << number << "]";
        qDebug() << "\t=====================";
    }
    void collisionCorner(CornerIndex corner, const QPoint& point, bool inside) override
    {
        // Indexed directly by the corner's value: the order, clockwise from the top left, has to
        // match CornerIndex.
        static const char* const kLabels[] = {"\tcheck topLeft: ", "\tcheck topRight: ",
                                              "\tcheck bottomRight: ", "\tcheck bottomLeft: "};
        qDebug() << kLabels[corner] << point;
        if (inside)
            qDebug() << "\t  --OK";
    }
    void cornerTried(preferred_corner corner, const QPoint& offset, int rightFromScreen,
                     int halfWidth) override
    {
        // Indexed by the enumerator's value, so a change to preferred_corner has to be repeated
        // here and in cornerFound. Entry 0 is a filler that keeps the real corners starting at 1.
        static const char* const kLabels[] = {
            "", "\tbottom_right_corner_offset: ", "\tbottom_left_corner_offset: ",
            "\ttop_right_corner_offset: ", "\ttop_left_corner_offset: "};
        qDebug() << kLabels[corner] << offset;
        // The two distances are printed for the right-hand corners only; for the left-hand ones
        // both arguments are ignored.
        if (corner == BOTTOM_RIGHT || corner == TOP_RIGHT) {
            qDebug() << "\t  geometry().bottomRight().x() - it->x(): " << rightFromScreen;
            qDebug() << "\t  geometry().width() / 2: " << halfWidth;
        }
    }
    void cornerFound(preferred_corner corner) override
    {
        static const char* const kTexts[] = {
            "", "\t  --bottom right corner available", "\t  --bottom left corner available",
            "\t  --top right corner available", "\t  --top left corner available"};
        qDebug() << kTexts[corner];
    }
    void noCornerOnScreen() override { qDebug() << "\t  --could not find an available corner"; }
    void sideTried(preferred_side side, const QPoint& offset) override
    {
        // The sides run right, bottom, left, top by their value, and sideFound uses the same
        // order. As with the corners, entry 0 is a filler.
        static const char* const kLabels[] = {"", "\tright_side_offset: ", "\tbottom_side_offset: ",
                                              "\tleft_side_offset: ", "\ttop_side_offset: "};
        qDebug() << kLabels[side] << offset;
    }
    void sideFound(preferred_side side) override
    {
        static const char* const kTexts[] = {
            "", "\t  --right side available", "\t  --bottom side available",
            "\t  --left side available", "\t  --top side available"};
        qDebug() << kTexts[side];
    }
    void noSideOnScreen() override { qDebug() << "\t  --could not find an available side"; }
};

// There is no default label, so a compiler that checks switches can report a side added later.
// SIDE_NONE leaves the switch and gets the empty text.
const char* sideText(preferred_side side)
{
    switch (side) {
    case SIDE_RIGHT: return "on the right side of selection area...";
    case SIDE_BOTTOM: return "on the bottom side of selection area...";
    case SIDE_LEFT: return "on the left side of selection area...";
    case SIDE_TOP: return "on the top side of selection area...";
    case SIDE_NONE: break;
    }
    return "";
}

const char* cornerText(preferred_corner corner)
{
    switch (corner) {
    case BOTTOM_RIGHT: return "at bottom right corner...";
    case BOTTOM_LEFT: return "at bottom left corner...";
    case TOP_RIGHT: return "at top right corner...";
    case TOP_LEFT: return "at top left corner...";
    case CORNER_NONE: break;
    }
    return "";
}

// An enum argument can hold a value that is neither toolbar. The public steps test for that here,
// before toolbar() and toolbarName() would take such a value for the edit toolbar.
bool isToolbarType(toolbar_type type)
{
    return type == ACTION_TOOLBAR || type == EDIT_TOOLBAR;
}

// This overload and the next let the proposedLocation template name either kind of position,
// chosen at compile time by the argument's type.
const char* positionText(preferred_side side)
{
    return sideText(side);
}

const char* positionText(preferred_corner corner)
{
    return cornerText(corner);
}

// The bar of `size` at the place that a side or a corner of `window` proposes for it, with
// the search's debug lines; at (0, 0) when the position gives no place.
template <typename Position>
QRect proposedLocation(Position position, toolbar_type type, const QSize& size, const QRect& window,
                       const char* undefinedText)
{
    qDebug().noquote() << (QString::fromLatin1(toolbarName(type)) + QStringLiteral(" tbWidth: "))
                       << size.width();
    // The second number is the height, under the same label.
    qDebug().noquote() << (QString::fromLatin1(toolbarName(type)) + QStringLiteral(" tbWidth: "))
                       << size.height();
    // The bar's size is set from the start, so a position without a place still yields a rectangle
    // of full size and not a null one. The result alone doesn't tell that case from a real
    // proposal at (0, 0), which is why the searches return before asking when they found nothing.
    QRect proposal(QPoint(0, 0), size);
    const auto topLeft = proposedTopLeft(position, type, window, size);
    if (!topLeft) {
        qDebug() << undefinedText;
        return proposal;
    }
    qDebug().noquote() << QStringLiteral("Calculating proposed location for %1 %2")
                              .arg(QString::fromLatin1(toolbarName(type)),
                                   QString::fromLatin1(positionText(position)));
    proposal.moveTopLeft(*topLeft);
    qDebug() << "Proposed location rect: " << proposal;
    return proposal;
}

}  // namespace

// The returned pointer is borrowed; the member keeps the toolbar. Any type other than
// ACTION_TOOLBAR gives the edit toolbar.
QWidget* SelectionWindowWidget::toolbar(toolbar_type type) const
{
    if (type == ACTION_TOOLBAR)
        return m_actionToolbar.get();
    return m_editToolbar.get();
}

// The offset between widget positions and the coordinates used for placement. It is read anew on
// each call, so a conversion follows the desktop as it is at that moment.
QPoint SelectionWindowWidget::desktopOrigin() const
{
    return WindowGeometry::zovodevGeometry().topLeft();
}

// Subtracts the origin. With an origin of (-1920, 0), a widget at (-1900, 40) is at (20, 40) here.
// Rectangles compared with m_screenRects have to be in these coordinates.
QRect SelectionWindowWidget::desktopRect(const QWidget* widget) const
{
    return widget->geometry().translated(-desktopOrigin());
}

// The inverse of desktopRect: with an origin of (-1920, 0), the point (20, 40) moves the widget to
// (-1900, 40). Qt's move() places a window's frame while geometry() leaves the frame out, so the
// two agree exactly only for a window without one.
void SelectionWindowWidget::moveToDesktop(QWidget* widget, const QPoint& desktopPoint)
{
    widget->move(desktopPoint + desktopOrigin());
}

SelectionWindowWidget::collision_edge SelectionWindowWidget::checkScreenEdgeCollision(QRect rect)
{
    qDebug() << "Checking for screen edge collision for toolbar rect: " << rect;
    EditingWindowTrace trace;
    // The namespace has to be written out: inside the class, the bare name would find this method
    // and not the free function.
    const Collision collision =
        ToolbarPlacement::checkScreenEdgeCollision(m_screenRects, rect, &trace);
    qDebug() << "\n";
    // The flag is only ever raised here. Both toolbars are checked in one placement, and a later
    // check that touches a single screen must not wipe out what an earlier one found; the searches
    // clear it when they start.
    if (collision.screensTouched > 1) {
        qDebug() << "\t--collision detected across multiple screens";
        m_spansScreens = true;
    }
    switch (collision.edge) {
    case EDGE_TOP: qDebug() << "\t--top edge screen collision was detected\n"; break;
    case EDGE_RIGHT: qDebug() << "\t--right edge screen collision was detected\n"; break;
    case EDGE_BOTTOM: qDebug() << "\t--bottom edge screen collision was detected\n"; break;
    case EDGE_LEFT: qDebug() << "\t--left edge screen collision was detected\n"; break;
    case EDGE_NONE: qDebug() << "\t--screen edge collision was not detected\n"; break;
    }
    return collision.edge;
}

// Compares where the toolbars are now, so it is of use only after both were moved. Both geometries
// share one coordinate system and need no conversion. Bars that merely touch don't count: one at x
// 100 and 50 wide ends at column 149 and does not meet one starting at 150.
bool SelectionWindowWidget::toolbarsIntersect()
{
    qDebug() << "Testing tool bar intersection...";
    return m_editToolbar->geometry().intersects(m_actionToolbar->geometry());
}

// The space to look for is made up from both bars: the width of the edit toolbar and the height of
// the action toolbar. Nothing is moved; the trace only reports the steps of the search.
SelectionWindowWidget::preferred_corner SelectionWindowWidget::getPreferredCorner(QRect rect)
{
    const int widthOffset = m_editToolbar->width();
    const int heightOffset = m_actionToolbar->height();
    qDebug() << "\nSearching for preferred corner... ";
    qDebug() << "\tscreenshot selection: " << rect;
    qDebug() << "\theight offset: " << heightOffset;
    qDebug() << "\twidth offset: " << widthOffset;
    debugRule("\n\t", kRuleLength, QLatin1Char('='));
    EditingWindowTrace trace;
    const preferred_corner corner = ToolbarPlacement::preferredCorner(
        m_screenRects, {rect, desktopRect(this), widthOffset, heightOffset}, &trace);
    debugRule("\t", kRuleLength, QLatin1Char('='));
    return corner;
}

// Measures the same two offsets as the corner search, but asks for a side of the selection.
SelectionWindowWidget::preferred_side SelectionWindowWidget::getPreferredSide(QRect rect)
{
    const int widthOffset = m_editToolbar->width();
    const int heightOffset = m_actionToolbar->height();
    qDebug() << "\n\tscreenshot selection: " << rect;
    qDebug() << "\theight offset: " << heightOffset;
    qDebug() << "\twidth offset: " << widthOffset;
    debugRule("\n\t", kRuleLength, QLatin1Char('='));
    EditingWindowTrace trace;
    const preferred_side side = ToolbarPlacement::preferredSide(
        m_screenRects, {rect, desktopRect(this), widthOffset, heightOffset}, &trace);
    debugRule("\t", kRuleLength, QLatin1Char('='));
    return side;
}

// An unknown toolbar type gives a null rectangle, while an undefined side gives one of the bar's
// size at (0, 0).
QRect SelectionWindowWidget::getProposedLocation(preferred_side side, toolbar_type type)
{
    qDebug() << "Gathering data to calculate proposed -side- location...";
    if (!isToolbarType(type))
        return QRect();
    return proposedLocation(side, type, toolbar(type)->size(), desktopRect(this),
                            "Side undefined, could not calculate proposed location");
}

QRect SelectionWindowWidget::getProposedLocation(preferred_corner corner, toolbar_type type)
{
    qDebug() << "Gathering data to calculate proposed -corner- location...";
    if (!isToolbarType(type))
        return QRect();
    return proposedLocation(corner, type, toolbar(type)->size(), desktopRect(this),
                            "Corner undefined, could not calculate proposed location");
}

// Takes the proposal that hit a screen edge and moves the bar to a place derived from it. Each bar
// has one direction in which it is set against the editing window: the action toolbar for the left
// and right edges, keeping its y, and the edit toolbar for the top and bottom edges, keeping its
// x.
void SelectionWindowWidget::adjustToolbarPosition(QRect rect, collision_edge edge,
                                                  toolbar_type type)
{
    if (!isToolbarType(type))
        return;
    QWidget* bar = toolbar(type);
    const QRect window = desktopRect(this);
    const int gap = m_toolbarGap;
    const bool action = type == ACTION_TOOLBAR;
    QPoint target;
    switch (edge) {
    // placeProposal doesn't come here without a collision; the places are the same as the ones it
    // would choose itself.
    case EDGE_NONE: target = action ? rect.topLeft() : QPoint(rect.x(), rect.y() + gap); break;
    case EDGE_TOP:
    case EDGE_BOTTOM:
        qDebug() << "Adjusting toolbar y-position...";
        if (action) {
            // Left where it was, the toolbar would keep the place of an earlier search:
            // it is lifted onto the monitor of its other edge instead.
            target = liftOntoScreen(m_screenRects, QRect(rect.topLeft(), bar->size()), edge)
                         .value_or(rect.topLeft());
        } else {
            // QRect::bottom() is the last row inside, hence the + 1. A window at y 100 with height
            // 400 has bottom() 499, so a bar 40 high gets y 460 and ends on row 499 before the gap
            // is added.
            const int y = edge == EDGE_TOP ? window.top() : window.bottom() + 1 - bar->height();
            target = QPoint(rect.x(), y + gap);
        }
        break;
    case EDGE_RIGHT:
        qDebug() << "Adjusting toolbar x-position...";
        // The action toolbar ends flush with the window's right edge: with right() at 799 and a
        // bar 250 wide, x is 550. The edit toolbar keeps its x and goes to the window's top plus
        // the gap.
        target = action ? QPoint(window.right() + 1 - bar->width(), rect.y())
                        : QPoint(rect.x(), window.top() + gap);
        break;
    case EDGE_LEFT:
        qDebug() << "Adjusting toolbar x-position...";
        // The action toolbar starts flush with the window's left edge. If the lift finds no place
        // for the edit toolbar, that bar goes to the proposal's own corner.
        target = action ? QPoint(window.left(), rect.y())
                        : liftOntoScreen(m_screenRects, QRect(rect.topLeft(), bar->size()), edge)
                              .value_or(rect.topLeft());
        break;
    }
    qDebug() << "Moving toolbar to: ( " << target.x() << ", " << target.y() << " )";
    moveToDesktop(bar, target);
}

void SelectionWindowWidget::placeProposal(const QRect& proposal, toolbar_type type)
{
    // The gap is added to the edit toolbar only after this check, so the rectangle tested is the
    // bare proposal. The check also raises m_spansScreens, which compensateSpanning reads later.
    const collision_edge edge = checkScreenEdgeCollision(proposal);
    if (edge != EDGE_NONE) {
        adjustToolbarPosition(proposal, edge, type);
        return;
    }
    if (type == ACTION_TOOLBAR)
        moveToDesktop(m_actionToolbar.get(), proposal.topLeft());
    else
        moveToDesktop(m_editToolbar.get(), QPoint(proposal.x(), proposal.y() + m_toolbarGap));
}

// Starts from where the action toolbar stands now, so it has to run after both proposals were
// placed and before the intersection test. Either bar's proposal may have raised the flag, but
// only the action toolbar is moved. The lift is a number of pixels taken off y once a place was
// found; without a place the bar stays.
void SelectionWindowWidget::compensateSpanning(bool anchoredRight, int lift)
{
    if (!m_spansScreens)
        return;
    qDebug()
        << "Moving action toolbar to compensate for selection area spanning over multiple screens...";
    // Onto the monitor of the toolbar's end that lines up with the window, as the
    // selection bar does.
    const QRect bar = desktopRect(m_actionToolbar.get());
    const auto place = keepOnOneScreen(m_screenRects, bar, anchoredRight, 0);
    if (place)
        moveToDesktop(m_actionToolbar.get(), QPoint(place->x(), place->y() - lift));
}

// Searches and also moves: when a corner is returned, both toolbars are already in place. The
// order matters, since the flag is cleared first, both proposals are checked, spanning is
// compensated, and only then is an overlap resolved. With CORNER_NONE neither toolbar has moved.
SelectionWindowWidget::preferred_corner SelectionWindowWidget::usableCornerFound()
{
    m_spansScreens = false;
    const preferred_corner corner = getPreferredCorner(desktopRect(this));
    // Without a corner there is no proposal to place the toolbars against.
    if (corner == CORNER_NONE)
        return corner;
    const QRect editProposal = getProposedLocation(corner, EDIT_TOOLBAR);
    const QRect actionProposal = getProposedLocation(corner, ACTION_TOOLBAR);
    placeProposal(actionProposal, ACTION_TOOLBAR);
    placeProposal(editProposal, EDIT_TOOLBAR);

    EditToolbar* edit = m_editToolbar.get();
    const auto moveEdit = [&](int x, int y) { moveToDesktop(edit, QPoint(x, y)); };
    // Reads the geometry at each call, so the code below sees the action toolbar after
    // compensateSpanning may have moved it.
    const auto action = [&] { return desktopRect(m_actionToolbar.get()); };
    switch (corner) {
    case TOP_LEFT:
    case BOTTOM_LEFT:
        compensateSpanning(false, 0);
        if (toolbarsIntersect()) {
            qDebug() << "Intersection detected, moving edit toolbar to the left...";
            const int y = desktopRect(edit).y() + (corner == TOP_LEFT ? m_toolbarGap : 0);
            // Puts the edit toolbar's right end against the action toolbar's left: with the action
            // toolbar at x 500 and an edit toolbar 60 wide, x is 440 and the last column 499.
            moveEdit(action().x() - edit->width(), y);
        }
        break;
    case TOP_RIGHT:
    case BOTTOM_RIGHT:
        compensateSpanning(true, corner == BOTTOM_RIGHT ? kSpanningLift : 0);
        if (toolbarsIntersect()) {
            qDebug() << "Intersection detected, moving edit toolbar to the right...";
            const int inset = corner == BOTTOM_RIGHT ? kSpanningLift : 0;
            // Starts the edit toolbar at the action toolbar's right end, x 700 for a bar at 500
            // that is 200 wide. At the bottom right corner it starts kSpanningLift pixels further
            // left.
            moveEdit(action().x() + action().width() - inset, desktopRect(edit).y() + m_toolbarGap);
        }
        break;
    case CORNER_NONE: break;
    }
    return corner;
}

// The same sequence as usableCornerFound, for a side. Spanning is compensated on the left and
// right sides only; at the top and bottom the flag has no effect.
SelectionWindowWidget::preferred_side SelectionWindowWidget::usableSideFound()
{
    m_spansScreens = false;
    const preferred_side side = getPreferredSide(desktopRect(this));
    if (side == SIDE_NONE)
        return side;
    const QRect editProposal = getProposedLocation(side, EDIT_TOOLBAR);
    const QRect actionProposal = getProposedLocation(side, ACTION_TOOLBAR);
    placeProposal(actionProposal, ACTION_TOOLBAR);
    placeProposal(editProposal, EDIT_TOOLBAR);

    EditToolbar* edit = m_editToolbar.get();
    const auto moveEdit = [&](int x, int y) { moveToDesktop(edit, QPoint(x, y)); };
    const auto action = [&] { return desktopRect(m_actionToolbar.get()); };
    switch (side) {
    case SIDE_BOTTOM:
        if (toolbarsIntersect()) {
            qDebug() << "Intersection detected, moving edit toolbar down...";
            // The new y is counted from the action toolbar, not from the edit toolbar's old place:
            // with y 600, height 40 and a gap of 5, it is 645.
            moveEdit(desktopRect(edit).x(), action().y() + action().height() + m_toolbarGap);
        }
        break;
    case SIDE_LEFT:
    case SIDE_RIGHT:
        compensateSpanning(side == SIDE_RIGHT, 0);
        if (toolbarsIntersect()) {
            qDebug() << "Intersection detected, moving edit toolbar up...";
            // Here the shift is relative to the edit toolbar's own y: from 300, with an action
            // toolbar 40 high and a gap of 5, it goes to 265.
            moveEdit(desktopRect(edit).x(),
                     desktopRect(edit).y() - action().height() + m_toolbarGap);
        }
        break;
    case SIDE_TOP:
        if (toolbarsIntersect()) {
            qDebug() << "Intersection detected, moving edit toolbar up...";
            moveEdit(desktopRect(edit).x(), action().y() - edit->height() + m_toolbarGap);
        }
        break;
    // Already returned above; the label keeps the switch complete.
    case SIDE_NONE: break;
    }
    return side;
}
