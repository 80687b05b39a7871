#pragma once

#include "screenshot/widgets/ChildWidget.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QTimer>

// The true-colour patch of the overlay over the window under the cursor or over the
// rubber band: it always shows the desktop's own pixels under its geometry. A rubber
// band rectangle (setRect) is applied by a timer, at most once per interval.
class UnselectedHighlightedWidget : public ChildWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshIntervalMs = 66;

    explicit UnselectedHighlightedWidget(QWidget* parent,
                                         int refreshIntervalMs = kRefreshIntervalMs);

    // The desktop image in true colours (not owned; it must outlive this widget).
    void setImage(const QImage* image);
    // Takes rect at the next refresh, stacked under stackUnder.
    void setRect(QWidget* stackUnder, QRect rect);
    bool hasPendingRect() const { return m_pending != 0; }
    // Forgets a rectangle not taken yet, so that the next refresh does not show it again.
    void clearPendingRect();

    // Shows the image's pixels under the widget's geometry.
    virtual void setHighlightGeometry();

public Q_SLOTS:
    void UpdateDisplay();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const QImage* m_image = nullptr;
    int m_refreshInterval;
    QPointer<QWidget> m_stackUnder;
    QTimer m_refreshTimer;
    int m_pending = 0;
    QRect m_pendingRect;
    // The geometry whose pixels the palette shows.
    QRect m_paletteRect;
};
