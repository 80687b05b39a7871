// The selection bar's place around the selection frame: the corner or side it takes, kept
// on the screen.
#include "screenshot/overlay/SelectionWidget.h"

#include "screenshot/widgets/AbstractBorder.h"
#include "screenshot/widgets/WindowGeometry.h"

#include <QDebug>
#include <QString>

// The placement's enumerators, as the slots use them.
using namespace ToolbarPlacement;

namespace {

// The rule that ends every corner search in the log.
constexpr int kRuleLength = 41;
// The bar below the bottom-left corner sits a little further right when it is moved onto
// one screen.
constexpr int kBottomLeftScreenOffset = 3;

}  // namespace

QRect SelectionWidget::frameRect() const
{
    return border() ? border()->geometry() : geometry();
}

void SelectionWidget::forceShowToolbars()
{
    if (!m_bar)
        return;
    // The places are worked out with the size the bar will have, not with the size of
    // its last selection or of a drop-down still under way.
    m_bar->setSelectionSize(width(), height());
    m_bar->setFixedHeight(static_cast<int>(ActionToolbarSelection::kTargetHeight));

    toolbarPlacementMgr();

    m_bar->setSelectionSize(width(), height());
    m_bar->adjustSize();
    m_bar->move(m_bar->x() - kBarNudgeLeft, m_bar->y());
    m_bar->show();
    m_bar->raise();
    m_barVisible = true;
}

void SelectionWidget::toolbarPlacementMgr()
{
    if (usableCornerFound() != CORNER_NONE)
        return;
    if (usableSideFound() != SIDE_NONE)
        return;
    placeInsideSelectionArea();
}

void SelectionWidget::placeInsideSelectionArea()
{
    if (!m_bar)
        return;
    const QRect selection = geometry();
    m_bar->move(selection.right() - m_bar->width(), selection.bottom() - kInsideRaise);
}

void SelectionWidget::keepBarOnOneScreen(bool anchoredRight, int offset)
{
    // A bar across the gap between two screens is moved along x onto one of them: the
    // screen of its end that lines up with the selection.
    if (const auto place =
            ToolbarPlacement::keepOnOneScreen(m_screens, m_bar->geometry(), anchoredRight, offset))
        m_bar->move(*place);
}

// The proposed place, or the nearest place inside the screens where it collides with an
// edge.
void SelectionWidget::moveBarTo(const QRect& proposed, toolbar_type type)
{
    const collision_edge edge = checkScreenEdgeCollision(proposed);
    if (edge == EDGE_NONE)
        m_bar->move(proposed.topLeft());
    else
        adjustToolbarPosition(proposed, edge, type);
}

SelectionWidget::preferred_corner SelectionWidget::usableCornerFound()
{
    m_spansScreens = false;
    const preferred_corner corner = getPreferredCorner(geometry());
    const QRect proposed =
        corner != CORNER_NONE ? getProposedLocation(corner, EDIT_TOOLBAR) : QRect(0, 0, 0, 0);
    moveBarTo(proposed, EDIT_TOOLBAR);

    if (m_spansScreens) {
        switch (corner) {
        case BOTTOM_RIGHT:
        case TOP_RIGHT: keepBarOnOneScreen(true, 0); break;
        case BOTTOM_LEFT: keepBarOnOneScreen(false, kBottomLeftScreenOffset); break;
        case TOP_LEFT: keepBarOnOneScreen(false, 0); break;
        default: break;
        }
    }
    return corner;
}

SelectionWidget::preferred_side SelectionWidget::usableSideFound()
{
    m_spansScreens = false;
    const preferred_side side = getPreferredSide(geometry());
    const QRect proposed =
        side != SIDE_NONE ? getProposedLocation(side, ACTION_TOOLBAR) : QRect(0, 0, 0, 0);
    moveBarTo(proposed, ACTION_TOOLBAR);

    if (m_spansScreens) {
        if (side == SIDE_RIGHT)
            keepBarOnOneScreen(true, 0);
        else if (side == SIDE_LEFT)
            keepBarOnOneScreen(false, 0);
    }
    return side;
}

namespace {

// The selection bar's debug texts of the corner search.
class SelectionCornerTrace : public ToolbarPlacement::Trace {
public:
    void cornerTried(preferred_corner corner, const QPoint& offset, int, int) override
    {
        if (corner == ToolbarPlacement::TOP_RIGHT)
            qDebug() << "\ttop_right_corner_offset: " << offset;
    }
    void cornerFound(preferred_corner corner) override
    {
        if (corner == ToolbarPlacement::BOTTOM_RIGHT)
            qDebug() << "\t  --bottom right corner available";
    }
};

}  // namespace

SelectionWidget::preferred_corner SelectionWidget::getPreferredCorner(QRect r)
{
    SelectionCornerTrace trace;
    const preferred_corner answer =
        ToolbarPlacement::preferredCorner(m_screens, {r, geometry(), 0, m_bar->height()}, &trace);
    qDebug().noquote() << QStringLiteral("\t") + QString(kRuleLength, QLatin1Char('='));
    return answer;
}

SelectionWidget::preferred_side SelectionWidget::getPreferredSide(QRect r)
{
    return ToolbarPlacement::preferredSide(m_screens, {r, geometry(), 0, m_bar->height()});
}

QRect SelectionWidget::getProposedLocation(preferred_corner corner, toolbar_type)
{
    const QRect f = frameRect();
    const QSize bar = m_bar->size();
    switch (corner) {
    case BOTTOM_RIGHT: return QRect(QPoint(f.right() - bar.width(), f.bottom()), bar);
    case BOTTOM_LEFT: return QRect(QPoint(f.left(), f.bottom()), bar);
    case TOP_RIGHT: return QRect(QPoint(f.right() - bar.width(), f.top() - bar.height()), bar);
    case TOP_LEFT: return QRect(QPoint(f.left(), f.top() - bar.height()), bar);
    case CORNER_NONE: return QRect(QPoint(0, 0), bar);
    }
    qDebug() << "Corner undefined, could not calculate proposed location";
    return QRect(QPoint(0, 0), bar);
}

QRect SelectionWidget::getProposedLocation(preferred_side side, toolbar_type)
{
    qDebug() << "Gathering data to calculate proposed -side- location...";
    const QSize bar = m_bar->size();
    qDebug() << "action toolbar tbWidth: " << bar.width();
    const QRect w = geometry();
    const QRect f = frameRect();
    switch (side) {
    case SIDE_RIGHT: return QRect(QPoint(w.right(), w.bottom() - bar.height()), bar);
    case SIDE_BOTTOM: return QRect(QPoint(f.right() - bar.width(), f.bottom()), bar);
    case SIDE_LEFT: return QRect(QPoint(w.left(), w.bottom() - bar.height()), bar);
    case SIDE_TOP: return QRect(QPoint(f.right() - bar.width(), f.top() - bar.height()), bar);
    case SIDE_NONE: return QRect(QPoint(0, 0), bar);
    }
    qDebug() << "Side undefined, could not calculate proposed location";
    return QRect(QPoint(0, 0), bar);
}

SelectionWidget::collision_edge SelectionWidget::checkScreenEdgeCollision(QRect r)
{
    const ToolbarPlacement::Collision collision =
        ToolbarPlacement::checkScreenEdgeCollision(m_screens, r);
    qDebug() << "\n";
    if (collision.screensTouched > 1)
        m_spansScreens = true;
    return collision.edge;
}

void SelectionWidget::adjustToolbarPosition(QRect proposed, collision_edge edge, toolbar_type)
{
    const QRect f = frameRect();
    const int barWidth = m_bar->width();
    switch (edge) {
    case EDGE_NONE: m_bar->move(proposed.topLeft()); return;
    case EDGE_RIGHT: m_bar->move(f.right() - (barWidth - 1), proposed.top()); return;
    case EDGE_LEFT: m_bar->move(f.left(), proposed.top()); return;
    case EDGE_BOTTOM:
    case EDGE_TOP:
        // Lifted onto the screen its other edge lies on; left where it was, it would keep
        // the place of an earlier selection.
        if (const auto place = ToolbarPlacement::liftOntoScreen(
                m_screens, QRect(proposed.topLeft(), m_bar->size()), edge))
            m_bar->move(*place);
        else
            placeInsideSelectionArea();
        return;
    }
}
