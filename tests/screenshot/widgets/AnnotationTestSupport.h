#pragma once

// Shared by the annotation tests: scene mouse events with real-valued positions,
// the selected-colour setting in a private registry, rendering and debug-text capture.

#include "support/QtMessageCapture.h"

#include <QColor>
#include <QEvent>
#include <QGraphicsScene>
#include <QImage>
#include <QPointF>
#include <QStringList>

#include <string>

namespace annotation_test {

// Sends QGraphicsSceneMouseEvents straight to a scene, so positions keep their
// fractions, and remembers where the button went down as a view would. A press is
// preceded by a buttonless move to its point, as the pointer of a view would arrive.
class SceneMouse {
public:
    explicit SceneMouse(QGraphicsScene& scene) : m_scene(scene) {}

    void press(QPointF at, Qt::MouseButton button = Qt::LeftButton);
    void move(QPointF to);
    void release(QPointF at);
    // Press at `from`, one move to `to`, release at `to`.
    void drag(QPointF from, QPointF to);
    void click(QPointF at);
    // A buttonless move: the pointer passes over the scene.
    void hoverAt(QPointF at);

private:
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons);

    QGraphicsScene& m_scene;
    QPointF m_down;
    Qt::MouseButton m_button = Qt::NoButton;
};

// Sends a hover enter or leave event to one item.
void hover(QGraphicsScene& scene, QGraphicsItem* item, QEvent::Type type);

// Makes the scene active and focused as a view in an active window would, so that its
// items receive focus events.
void activate(QGraphicsScene& scene);

// "screenshot_selectedcolor" in the test's private registry; the empty text removes it.
void setSelectedColorSetting(const std::string& text);

// Renders `source` of the scene 1:1 into an image first filled with `background`.
QImage render(QGraphicsScene& scene, const QRectF& source, const QColor& background);

// Collects the text of every Qt debug message while it lives (the others go on to the
// previous handler).
class DebugCapture : public tqtest::QtMessageCapture {
public:
    DebugCapture() : QtMessageCapture(Only::Debug) {}
};

// True when every channel of `actual` is within `tolerance` of `expected`.
bool near(const QColor& actual, const QColor& expected, int tolerance);

}  // namespace annotation_test
