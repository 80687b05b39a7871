#pragma once

#include "screenshot/widgets/ChildWidget.h"
#include "screenshot/widgets/toolbars/ActionToolbarSelection.h"
#include "screenshot/widgets/toolbars/ToolbarPlacement.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>

class AnnotationInterface;
class QGraphicsView;
// The movable text box; the selection only stores a pointer to one.
class TextEditChild;

// The selected region of the capture overlay: a child of the backdrop that shows the
// desktop's true colours inside the selected rectangle, carries the resizable selection
// border (attached by the Manager), can be dragged to another place with the left button
// and is removed by a right-button press. It owns the selection bar, placed around the
// region so that the bar lies on a screen, whose capture button writes the selected
// pixels into the hidden ".Screenshots" folder and hands the file on.
//
// The Manager drives it through setBackgroundImage, setStartPoint, clearScene and
// QWidget's geometry, visibility and cursor, and listens to hideAll(), showAll() and
// signal_showCapturedWindow(QString, QSize). All rectangles are desktop coordinates, which
// are the backdrop's own. GUI thread only.
class SelectionWidget : public ChildWidget {
    Q_OBJECT
public:
    using preferred_corner = ToolbarPlacement::preferred_corner;
    using preferred_side = ToolbarPlacement::preferred_side;
    using collision_edge = ToolbarPlacement::collision_edge;
    // Which bar a placement is for; the selection has one bar, so the value selects nothing.
    using toolbar_type = ToolbarPlacement::toolbar_type;

    // The fallback place and the final nudge of the bar, in pixels.
    static constexpr int kInsideRaise = 5;
    static constexpr int kBarNudgeLeft = 5;

    // barTransitionMs: interval of the bar's drop-down (tests run it faster).
    explicit SelectionWidget(QWidget* parent,
                             int barTransitionMs = ActionToolbarSelection::kTransitionIntervalMs);
    ~SelectionWidget() override;

    // The desktop in true colours (not owned; it must outlive this widget, or be replaced
    // by null first, which lets go of it).
    void setBackgroundImage(const QImage* image);
    const QImage* backgroundImage() const { return m_backgroundImage; }
    // The press that started the selection, in desktop coordinates.
    void setStartPoint(QPoint point);
    QPoint annotationOrigin() const { return m_annotationOrigin; }
    // Removes every annotation of the selection.
    void clearScene();

    // The selected area as shown: exactly the desktop pixels under the widget.
    QImage renderScreenshot();
    // The image of the last capture file written, when `path` is that file; null
    // otherwise. The widget lets go of it.
    QImage takeCapture(const QString& path);
    // Places, sizes and shows the bar.
    void forceShowToolbars();

    AnnotationInterface* scene() const { return m_scene; }
    QGraphicsView* view() const { return m_view; }
    ActionToolbarSelection* bar() const { return m_bar; }
    bool isMoving() const { return m_moving; }
    bool isBarVisible() const { return m_barVisible; }
    bool spansScreens() const { return m_spansScreens; }
    const QList<QRect>& screens() const { return m_screens; }

    // Shows the image's pixels under the widget's geometry.
    virtual void setSelectionGeometry();

    void attachBorder(AbstractBorder* border) override;
    void detachBorder() override;
    // A geometry asked for by the border while it resizes the selection, cut to the
    // desktop: the capture never holds pixels the overlay did not show.
    void setNewGeometry(QRect r) override;

Q_SIGNALS:
    void hideAll();
    void showAll();
    void showTextEditToolbar(QPoint position);
    void signal_showCapturedWindow(QString path, QSize size);

public Q_SLOTS:
    void handle_recaptureScreen();
    void handle_captureScreenshot();

private Q_SLOTS:
    void showToolbars();
    void hideToolbars();
    void borderMousePressed(QWidget* sender, QMouseEvent* event);
    void borderMouseReleased(QWidget* sender, QMouseEvent* event);
    void cancelScreenshot();
    void handleFontChange();
    void textEditHasFocus(TextEditChild* textEdit);
    void toolbarPlacementMgr();
    SelectionWidget::collision_edge checkScreenEdgeCollision(QRect proposed);
    QRect getProposedLocation(SelectionWidget::preferred_side side,
                              SelectionWidget::toolbar_type type);
    QRect getProposedLocation(SelectionWidget::preferred_corner corner,
                              SelectionWidget::toolbar_type type);
    SelectionWidget::preferred_corner getPreferredCorner(QRect selection);
    SelectionWidget::preferred_side getPreferredSide(QRect selection);
    void adjustToolbarPosition(QRect proposed, SelectionWidget::collision_edge edge,
                               SelectionWidget::toolbar_type type);
    SelectionWidget::preferred_corner usableCornerFound();
    SelectionWidget::preferred_side usableSideFound();
    void placeInsideSelectionArea();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The whole desktop in desktop coordinates.
    static QRect desktopArea();
    // The border's geometry when one is attached, the widget's own otherwise.
    QRect frameRect() const;
    // Moves a bar that straddles two screens wholly onto the screen of its anchored end.
    void keepBarOnOneScreen(bool anchoredRight, int offset);
    // Moves the bar to the proposed place, or inside the screens where that collides.
    void moveBarTo(const QRect& proposed, toolbar_type type);
    // Makes the two capture folders; false when the hidden one is unusable.
    bool prepareFolders(QString* hiddenFolder, QString* folderFailure);
    void prepareSynchronisedFolder();
    void captureScreenshot();
    void captureFailed(const QString& detail);

    QWidget* m_parentWidget = nullptr;
    AnnotationInterface* m_scene = nullptr;
    QGraphicsView* m_view = nullptr;
    QPoint m_annotationOrigin;
    const QImage* m_backgroundImage = nullptr;
    std::unique_ptr<QImage> m_backgroundCopy;
    // The last capture file and the image it was written from, until taken.
    QString m_capturePath;
    QImage m_capture;
    bool m_moving = false;
    QPoint m_movePressPoint;
    QPoint m_positionAtPress;
    // A child of the backdrop (the bar lies outside the selection), owned through Qt.
    QPointer<ActionToolbarSelection> m_bar;
    QList<QRect> m_screens;
    bool m_barVisible = false;
    bool m_spansScreens = false;
    TextEditChild* m_focusedTextEdit = nullptr;
    // The geometry whose pixels the palette shows.
    QRect m_paletteRect;
};
