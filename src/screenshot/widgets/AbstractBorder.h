#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

class QMouseEvent;

// A frame widget that follows one ChildWidget (see ChildWidget::attachBorder) and, when
// resizing is enabled, lets the user drag one of its edges or corners; it then asks the
// followed widget for the new geometry through requestParentSetGeometry. Derived classes
// place and paint the frame.
class AbstractBorder : public QWidget {
    Q_OBJECT
public:
    explicit AbstractBorder(QWidget* parent);

    bool resizeEnabled() const { return m_resizeEnabled; }
    int edge() const { return m_edge; }
    bool isDragging() const { return m_dragging; }
    // The followed widget's geometry as last learnt (the one asked for during a drag).
    QRect trackedRect() const { return m_tracked; }

Q_SIGNALS:
    void mouseMoved(QWidget* sender, QMouseEvent* event);
    void mousePressed(QWidget* sender, QMouseEvent* event);
    void mouseReleased(QWidget* sender, QMouseEvent* event);
    void mouseDoubleClick(QWidget* sender, QMouseEvent* event);
    void requestParentSetGeometry(QRect geometry);

public Q_SLOTS:
    // The followed widget moved to (x, y) or took the size (w, h). Derived classes place
    // themselves and call these bodies, which keep the tracked rectangle in line.
    virtual void updatePos(int x, int y) = 0;
    virtual void updateSize(int w, int h) = 0;
    virtual void resizeByBorder(bool on);

protected:
    void paintEvent(QPaintEvent* event) override = 0;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void hover(const QPoint& position);
    void drag(const QPoint& position);

    bool m_resizeEnabled = false;
    int m_edge = 0;
    bool m_dragging = false;
    QPoint m_pressPoint;
    QRect m_tracked;
};
