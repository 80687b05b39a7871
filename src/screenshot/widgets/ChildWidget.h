#pragma once

#include <QMetaObject>
#include <QRect>
#include <QWidget>

#include <array>

class AbstractBorder;
class QKeyEvent;
class QMouseEvent;

// The base of the overlay's widgets and of the button bars. It re-emits its mouse and
// key events as signals carrying itself as sender, reports every move and resize, paints
// its style-sheet background, and carries at most one border that follows it. The
// border is not owned: it belongs to its own Qt parent.
class ChildWidget : public QWidget {
    Q_OBJECT
public:
    explicit ChildWidget(QWidget* parent);

    // Attaches b (after detaching the current border); a null b leaves no border. The
    // border is placed at the widget's next move or resize.
    virtual void attachBorder(AbstractBorder* b);
    // Undoes the connections of attachBorder; the border is neither hidden nor deleted.
    virtual void detachBorder();

    AbstractBorder* border() const { return m_border; }

Q_SIGNALS:
    void mouseMoved(QWidget* sender, QMouseEvent* event);
    void mousePressed(QWidget* sender, QMouseEvent* event);
    void mouseReleased(QWidget* sender, QMouseEvent* event);
    void mouseDoubleClick(QWidget* sender, QMouseEvent* event);
    void newPos(int x, int y);
    void newSize(int width, int height);
    void newGeometry(QRect geometry);
    void keyPress(QWidget* sender, QKeyEvent* event);

public Q_SLOTS:
    virtual void setNewGeometry(QRect r);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static constexpr int kBorderConnections = 7;

    AbstractBorder* m_border = nullptr;
    std::array<QMetaObject::Connection, kBorderConnections> m_borderConnections;
};
