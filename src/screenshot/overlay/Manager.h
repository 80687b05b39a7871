#pragma once

#include "comms/DumpDetail.h"
#include "screenshot/overlay/BackdropWidget.h"
#include "screenshot/widgets/SnapRect.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

class Crosshairs;
class QKeyEvent;
class QMouseEvent;
class SelectionWidget;
class SelectionWindowWidget;
class SimpleBorder;
class UnselectedHighlightedWidget;

// The capture controller: grabs one image of the whole virtual desktop, covers the
// desktop with the grey overlay, shows the window under the cursor in its true colours,
// draws the rubber band of a drag, and turns a click or a drag into the selected region
// shown by the SelectionWidget. All coordinates are desktop coordinates, which are the
// backdrop's own. GUI thread only.
class Manager : public QObject {
    Q_OBJECT
public:
    // A press and a release (or move) at most this far apart, by manhattan length, are a
    // click; farther apart they are a drag, which shows the rubber band.
    static constexpr int kClickDistance = 3;

    explicit Manager(QObject* parent = nullptr);
    ~Manager() override;

    // Grabs the desktop and prepares the overlay; then activate() shows it. False, with
    // nothing prepared, when the desktop could not be grabbed (WindowGeometry::grabProblem
    // says why): no overlay is to be shown then.
    bool captureScreen();
    void activate();

    BackdropWidget* backdrop() { return &m_backdrop; }
    UnselectedHighlightedWidget* highlight() const { return m_highlight; }
    SelectionWidget* selection() const { return m_selection; }
    Crosshairs* crosshairs() const { return m_crosshairs; }
    SimpleBorder* hoverBorder() const { return m_hoverBorder; }
    SimpleBorder* selectionBorder() const { return m_selectionBorder; }
    const QImage& colourImage() const { return m_colour; }
    const QList<SnapRect>& snapList() const { return m_snapList; }
    bool isPressed() const { return m_pressed; }
    // The editing windows opened and not closed yet.
    QList<SelectionWindowWidget*> editors() const;

Q_SIGNALS:
    // Relayed to every editing window.
    void signal_systemStateLog(Basin::DumpDetail detail);
    void signal_uploadImageComplete(QString path);
    void signal_closeAllDialog();

public Q_SLOTS:
    // Opens an editing window on the capture file the selection has written.
    void showCapturedWindow(QString path, QSize size);
    // Closes every editing window and hides the overlay. The Manager stays: its owner
    // decides when it goes.
    void closeAllDialogs();

private Q_SLOTS:
    void mouseMoved(QWidget* sender, QMouseEvent* event);
    void mousePressed(QWidget* sender, QMouseEvent* event);
    void mouseReleased(QWidget* sender, QMouseEvent* event);
    void mouseDoubleClick(QWidget* sender, QMouseEvent* event);
    void globalKeyPress(QWidget* sender, QKeyEvent* event);
    // The backdrop shows the grey of the colour image while the overlay can be seen: it
    // lets go of the image (and its window) when a capture hides the overlay and takes it
    // again when a failed save shows the overlay.
    void releaseBackdrop();
    void restoreBackdrop();

private:
    // Once the capture file is written: the overlay lets go of every desktop image.
    void releaseDesktopImages();
    static void forgetStyledPalettes(QWidget* root);
    void connectWidget(QWidget* widget);
    void handleMouseMove(const QPoint& global);
    // The whole desktop in desktop coordinates: the fallback when no snap entry applies.
    QRect desktopArea() const;

    BackdropWidget m_backdrop;
    UnselectedHighlightedWidget* m_highlight = nullptr;
    SelectionWidget* m_selection = nullptr;
    Crosshairs* m_crosshairs = nullptr;
    QImage m_colour;
    QList<SnapRect> m_snapList;
    QRect m_desktopRect;
    SimpleBorder* m_hoverBorder = nullptr;
    SimpleBorder* m_selectionBorder = nullptr;
    bool m_pressed = false;
    QPoint m_pressPoint;
    QPoint m_lastMovePoint;
    // Each goes when it is closed; those still open go with the Manager at the end.
    QList<QPointer<SelectionWindowWidget>> m_editors;
};
