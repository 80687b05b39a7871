#pragma once

#include <QColor>
#include <QGraphicsRectItem>

class AnnotationText;
class QGraphicsDropShadowEffect;

// The text box annotation: a movable, selectable pale yellow rectangle with an 8-pixel
// outline in the annotation colour and a drop shadow around its AnnotationText child.
// The box follows its text in size, with a margin of 5 on every side.
class AnnotationTextBox : public QGraphicsRectItem {
public:
    enum { Type = UserType + 5 };

    static constexpr qreal kPenWidth = 8.0;
    static constexpr qreal kMargin = 5.0;

    explicit AnnotationTextBox(QGraphicsItem* parent = nullptr);

    // Recolours the outline and gives the text the colour and the keyboard focus.
    void setColor(const QColor& color);
    QColor color() const { return m_boxColor; }
    QColor backgroundColor() const { return m_backgroundColor; }
    AnnotationText* text() const { return m_text; }
    bool isHovered() const { return m_hovered; }
    QGraphicsDropShadowEffect* shadow() const { return m_shadow; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;
    int type() const override { return Type; }

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void updatePen();
    void fitToText();

    AnnotationText* m_text = nullptr;  // child item
    QGraphicsDropShadowEffect* m_shadow = nullptr;  // owned by the item as its effect
    QColor m_backgroundColor;
    QColor m_boxColor;
    bool m_hovered = false;
};
