/*
 * Drives a QGraphicsScene without a view by building the mouse, hover and focus events a view
 * would deliver, and reads the outcome back as pixels. The pointer actions of SceneMouse all end
 * in send(), which adds the button-down point kept in m_down for as long as m_button is set. A
 * gesture therefore has to run press, moves, release on one SceneMouse, since press fills that
 * state and release clears it. The settings helper writes through the registry and reads back
 * through Settings, so it also proves that both use the same key.
 */
#include "AnnotationTestSupport.h"

#include "common/settings/Settings.h"
#include "platform/registry/Registry.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>

namespace annotation_test {

namespace {

constexpr char16_t SettingsKey[] = u"Software\\Brindle\\Zovodev";

}  // namespace

void SceneMouse::send(QEvent::Type type, QPointF at, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
{
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(at);
    event.setPos(at);
    event.setScreenPos(at.toPoint());
    event.setLastScenePos(at);
    event.setButton(button);
    event.setButtons(buttons);
    // press() sets m_down and m_button before it sends, so the press event already carries its own
    // point as the button-down point. Buttonless moves skip this block.
    if (m_button != Qt::NoButton) {
        event.setButtonDownScenePos(m_button, m_down);
        event.setButtonDownPos(m_button, m_down);
        event.setButtonDownScreenPos(m_button, m_down.toPoint());
    }
    event.setAccepted(false);
    QApplication::sendEvent(&m_scene, &event);
}

void SceneMouse::press(QPointF at, Qt::MouseButton button)
{
    // A real pointer reaches the press point first; that move updates the hover state
    // (the scene sends hover events on buttonless moves).
    if (m_button == Qt::NoButton)
        hoverAt(at);
    m_down = at;
    m_button = button;
    send(QEvent::GraphicsSceneMousePress, at, button, button);
}

void SceneMouse::move(QPointF to)
{
    send(QEvent::GraphicsSceneMouseMove, to, Qt::NoButton, m_button);
}

void SceneMouse::release(QPointF at)
{
    send(QEvent::GraphicsSceneMouseRelease, at, m_button, Qt::NoButton);
    // Cleared only after the send, because the release event still needs the button and its down
    // point. From here on a move counts as a hover.
    m_button = Qt::NoButton;
}

void SceneMouse::drag(QPointF from, QPointF to)
{
    press(from);
    move(to);
    release(to);
}

void SceneMouse::hoverAt(QPointF at)
{
    send(QEvent::GraphicsSceneMouseMove, at, Qt::NoButton, Qt::NoButton);
}

void SceneMouse::click(QPointF at)
{
    press(at);
    release(at);
}

void hover(QGraphicsScene& scene, QGraphicsItem* item, QEvent::Type type)
{
    QGraphicsSceneHoverEvent event(type);
    scene.sendEvent(item, &event);
}

void activate(QGraphicsScene& scene)
{
    QEvent activation(QEvent::WindowActivate);
    QApplication::sendEvent(&scene, &activation);
    QFocusEvent focus(QEvent::FocusIn, Qt::OtherFocusReason);
    QApplication::sendEvent(&scene, &focus);
}

void setSelectedColorSetting(const std::string& text)
{
    Registry::Key key;
    ASSERT_EQ(Registry::createKey(Registry::Hive::CurrentUser, SettingsKey,
                                  Registry::KEY_ALL_ACCESS, key),
              Registry::ERROR_SUCCESS);
    // The ASSERT macros return from this helper only; a calling test carries on after a failure.
    // The result of the deletion is ignored, and the read through Settings decides whether the
    // value is gone.
    if (text.empty()) {
        Registry::deleteValue(key, u"screenshot_selectedcolor");
        ASSERT_TRUE(Settings().getScreenshotSelectedColor().empty());
        return;
    }
    Settings().setScreenshotSelectedColor(text);
    ASSERT_EQ(Settings().getScreenshotSelectedColor(), text);
}

QImage render(QGraphicsScene& scene, const QRectF& source, const QColor& background)
{
    QImage image(source.size().toSize(), QImage::Format_ARGB32);
    image.fill(background);
    QPainter painter(&image);
    scene.render(&painter, QRectF(QPointF(0, 0), source.size()), source, Qt::IgnoreAspectRatio);
    return image;
}

bool near(const QColor& actual, const QColor& expected, int tolerance)
{
    // Alpha is not compared. With tolerance 2, an expected 77 accepts 75 to 79 in that channel.
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

}  // namespace annotation_test
