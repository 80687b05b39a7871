#pragma once

#include "comms/DumpDetail.h"
#include "platform/process/MemoryReserve.h"
#include "screenshot/image/PngFile.h"
#include "screenshot/widgets/annotations/BlurImage.h"
#include "screenshot/widgets/toolbars/ToolbarPlacement.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

class AbstractBorder;
class ActionToolbar;
class AnnotationInterface;
class EditToolbar;
class PopupWindowWidget;
class QAction;
class QEvent;
class QGraphicsItem;
class QGraphicsView;
class QHideEvent;
class QMouseEvent;
class QMoveEvent;
class QPrinter;
class QResizeEvent;
class QShowEvent;
class TextEditChild;
struct SystemState;
class Ui_SelectionWindowWidget;

// The editing window: a frameless, stay-on-top window that shows one captured image in a
// graphics view over the annotation scene, with the action toolbar under it and the edit
// toolbar to its left (both top-level windows of their own). It turns the edit toolbar's
// buttons into tools of the scene, blurs the image under the pointer in blur mode, and
// carries out upload, save, print, copy and cancel. GUI thread only.
class SelectionWindowWidget : public QWidget {
    Q_OBJECT
public:
    enum EditMode : qint32 {
        EDIT_MODE_NORMAL = 0,
        EDIT_MODE_TEXT_ADD = 1,
        EDIT_MODE_ARROW_ADD = 2,
        EDIT_MODE_FRAME_ADD = 3,
        EDIT_MODE_HIGHLIGHT_ADD = 4,
        EDIT_MODE_BLURTOOL_ADD = 5,
    };

    using preferred_corner = ToolbarPlacement::preferred_corner;
    using preferred_side = ToolbarPlacement::preferred_side;
    using collision_edge = ToolbarPlacement::collision_edge;
    using toolbar_type = ToolbarPlacement::toolbar_type;

    // Thrown by blurImageRegion when the image cannot be converted.
    using BadImageAlloc = ::BadImageAlloc;

    // Returns the path to save to, or an empty text when the user cancelled. The default
    // runs the save dialog (PngSaveDialog).
    using SaveFileNameProvider = std::function<QString(
        QWidget* parent, const QString& caption, const QString& folder, const QString& filter)>;

    // Position of the view inside the window.
    static constexpr int kViewOffset = 20;
    // An image at least this much narrower (shorter) than the screen's work area is shown
    // whole; a larger one scrolls in a view 200 (150) pixels smaller than the image.
    static constexpr int kScreenMargin = 50;
    static constexpr int kWideImageCut = 200;
    static constexpr int kTallImageCut = 150;
    // The blur: a square of this side at the pointer, with this radius.
    static constexpr int kBlurSquare = 15;
    static constexpr int kBlurRadius = 4;
    static constexpr int kNoticeWidth = 388;
    static constexpr int kNoticeHeight = 81;
    static constexpr int kFontPointSize = 18;
    // Vertical distance of the edit toolbar from the place the search proposes for it.
    static constexpr int kToolbarGap = 20;
    // The placement search lifts the action toolbar by this much when it compensates
    // for a window across two monitors at its bottom-right corner.
    static constexpr int kSpanningLift = 5;

    // imageFileFullPath: the capture file. The size is not read.
    SelectionWindowWidget(const QString& imageFileFullPath, QSize size, QWidget* parent = nullptr);
    // The same with the image the capture file was written from, so that the file just
    // written is not decoded again; a null image is read from the file.
    SelectionWindowWidget(const QString& imageFileFullPath, const QImage& capture,
                          QWidget* parent = nullptr);
    ~SelectionWindowWidget() override;

    // "scrn-" and the seconds since 1970 in lower-case hexadecimal.
    static QString defaultFileName(qint64 secondsSinceEpoch);
    // A copy of image in 32-bit premultiplied ARGB in which the rectangle (clipped to
    // the image) has gone through the four-pass exponential blur of the given radius;
    // with alphaOnly only the alpha channel is filtered.
    static QImage blurImageRegion(const QImage& image, const QRect& rect, int radius,
                                  bool alphaOnly);

    void setBackgroundImage(QImage* image);
    void forceShowToolbars();
    void updateBackgroundPalette();
    void resetAnnotationOrigin(int x, int y);
    void setBackgroundLabelGeometry(int x, int y, int width, int height);
    void enterArrowMode();
    void clearScene();
    void setEditMode(int mode);
    void loadSelectedColor();
    // The image with the annotations drawn on it, at the image's size.
    QImage renderScreenshot();
    QImage currentBackgroundImage();
    void drawBlurArea();
    // Appends one block of the system-state log; false when the file cannot be written.
    bool writeSystemStateLog();

    virtual void attachBorder(AbstractBorder* border);
    virtual void detachBorder();

    void setSaveFileNameProvider(SaveFileNameProvider provider);

    int editMode() const { return m_editMode; }
    bool toolbarsVisible() const { return m_toolbarsVisible; }
    const QImage& backgroundImage() const { return m_backgroundImage; }
    const QString& imagePath() const { return m_imagePath; }
    AnnotationInterface* scene() const { return m_scene.get(); }
    ActionToolbar* actionToolbar() const { return m_actionToolbar.get(); }
    EditToolbar* editToolbar() const { return m_editToolbar.get(); }
    QGraphicsView* graphicsView() const;
    QPrinter* printer() const { return m_printer.get(); }
    PopupWindowWidget* notice() const { return m_notice.get(); }
    TextEditChild* focusedTextEdit() const { return m_focusedTextEdit; }
    // The monitors in desktop coordinates, read at construction.
    const QList<QRect>& screenRects() const { return m_screenRects; }
    bool spansScreens() const { return m_spansScreens; }

Q_SIGNALS:
    void hideAll();
    void showAll();
    void showTextEditToolbar(QPoint position);
    void signal_setUndoOverlayButtonChecked();
    void signal_uploadImageComplete(QString path);

public Q_SLOTS:
    void showToolbars();
    void hideToolbars();
    void borderMousePressed(QWidget* sender, QMouseEvent* event);
    void borderMouseReleased(QWidget* sender, QMouseEvent* event);
    void uploadScreenshot();
    void saveScreenshot();
    void cancelScreenshot();
    void printScreenshot();
    void addTextToggle();
    void addArrowToggle();
    void addFrameToggle();
    void addHighlightToggle();
    void addBlurToogle();
    void showColorDialog();
    void handleFontChange();
    void deleteAnnotation();
    void copyScreenshotToClipboard();
    void toolbarPlacementMgr();
    void placeInsideSelectionArea();
    void receivedBlurToolClicked(QPointF scenePos);
    void receivedBlurToolUnClicked();
    void printImage(QPrinter* printer);
    void handle_undoButtonToggle();
    void handle_redoButtonToggle();
    // The hub's request for the system-state log: appends one block describing this
    // window to "screenshotSystemState.txt" (see SystemStateLog).
    void handle_systemStateLog(Basin::DumpDetail detail);
    // Stores the text box that last reported its focus; the window never looks into it.
    void textEditHasFocus(TextEditChild* textEdit);

    // The placement search for the two toolbars (nothing calls it): a corner, or else a
    // side, of the window where both fit on a monitor. Every rectangle given to or
    // returned by these slots is in desktop coordinates, like the monitors; the window's
    // and the toolbars' own (global) geometry is converted where it is read and moved.
    SelectionWindowWidget::collision_edge checkScreenEdgeCollision(QRect rect);
    bool toolbarsIntersect();
    SelectionWindowWidget::preferred_corner getPreferredCorner(QRect rect);
    SelectionWindowWidget::preferred_side getPreferredSide(QRect rect);
    QRect getProposedLocation(SelectionWindowWidget::preferred_side side,
                              SelectionWindowWidget::toolbar_type type);
    QRect getProposedLocation(SelectionWindowWidget::preferred_corner corner,
                              SelectionWindowWidget::toolbar_type type);
    void adjustToolbarPosition(QRect rect, SelectionWindowWidget::collision_edge edge,
                               SelectionWindowWidget::toolbar_type type);
    SelectionWindowWidget::preferred_corner usableCornerFound();
    SelectionWindowWidget::preferred_side usableSideFound();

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
    void connectToolbars();
    void createActions();
    void toggleMode(int mode);
    void setScrollBars(Qt::ScrollBarPolicy policy);
    // The work area of the monitor the window opens on.
    QRect workArea() const;
    // The sizing around a view of the given size: the extra width that keeps the action
    // toolbar clear of the edit toolbar, the window's size, and the rectangle the window
    // at `window` covers together with both toolbars.
    int actionToolbarWidening(const QSize& view) const;
    QSize windowSizeFor(const QSize& view) const;
    QRect layoutBounds(const QRect& window) const;
    // The window's rectangle: at its usual place when it fits there with its toolbars,
    // otherwise with the view made smaller (it scrolls) and moved into the work area.
    QRect fitIntoWorkArea(const QRect& area, QSize* view) const;
    void applyLayout(const QSize& view, const QRect& window);
    // The upload's steps; false when the window stays open.
    bool uploadSteps();
    // Writes the rendered capture (upload and save alike).
    PngFile::Result writeRendered(const QImage& rendered, const QString& path,
                                  const NewFile::Options& options) const;
    // The folder of "screenshot_folder_location", made and stored when unset; empty when
    // it cannot be made (the user has been told).
    QString uploadFolder();
    void finishSave();
    // Ends the program once its event loop runs (upload, save, cancel).
    void leave();
    // What a block of the system-state log reports about this window now.
    SystemState currentSystemState() const;
    // The placement search's steps (SelectionWindowWidgetPlacement.cpp).
    QWidget* toolbar(toolbar_type type) const;
    QPoint desktopOrigin() const;
    QRect desktopRect(const QWidget* widget) const;
    void moveToDesktop(QWidget* widget, const QPoint& desktopPoint);
    void placeProposal(const QRect& proposal, toolbar_type type);
    void compensateSpanning(bool anchoredRight, int lift);

    std::shared_ptr<AnnotationInterface> m_scene;
    QPoint m_imageWindowPos;
    QImage* m_currentImage = nullptr;
    std::unique_ptr<QImage> m_imageCopy;
    int m_editMode = EDIT_MODE_NORMAL;
    bool m_dragging = false;
    QPoint m_pressZovodevPos;
    QPoint m_pressWindowPos;
    std::shared_ptr<ActionToolbar> m_actionToolbar;
    std::shared_ptr<EditToolbar> m_editToolbar;
    bool m_toolbarsVisible = false;
    TextEditChild* m_focusedTextEdit = nullptr;
    QAction* m_deleteAction = nullptr;
    QAction* m_backspaceDeleteAction = nullptr;
    QAction* m_boldAction = nullptr;
    QAction* m_underlineAction = nullptr;
    QAction* m_italicAction = nullptr;
    QList<QGraphicsItem*> m_selectedItems;
    QPointF m_blurPos;
    std::unique_ptr<QPrinter> m_printer;
    QImage m_backgroundImage;
    QString m_styleSheet;
    int m_viewOffsetX = kViewOffset;
    int m_viewOffsetY = kViewOffset;
    QString m_imagePath;
    bool m_blurWarningShown = false;
    // Upload, save or cancel has asked the program to end.
    bool m_leaving = false;
    // Freed when an upload fails for want of memory, so that its message can be shown.
    platform::MemoryReserve m_memoryReserve;
    std::unique_ptr<PopupWindowWidget> m_notice;
    SaveFileNameProvider m_saveFileNameProvider;
    std::unique_ptr<Ui_SelectionWindowWidget> ui;
    QList<QRect> m_screenRects;
    bool m_spansScreens = false;
    int m_toolbarGap = kToolbarGap;
};
