#pragma once

#include <QColor>
#include <QGraphicsTextItem>

// The editable text of a text box annotation (a child of its AnnotationTextBox). It
// starts with a placeholder that the first key press replaces, and colours the text
// selected at focus-in with the colour of the setting "screenshot_selectedcolor".
class AnnotationText : public QGraphicsTextItem {
    Q_OBJECT
public:
    enum { Type = UserType + 4 };

    static constexpr int kPointSize = 15;

    explicit AnnotationText(QGraphicsItem* parent = nullptr);

    // Only stored: the colour given to selected text at the next focus-in.
    void setColor(const QColor& color) { m_color = color; }
    QColor color() const { return m_color; }
    bool isTyped() const { return m_typed; }

    // The typing look: the default font at 15 points, normal style, black.
    void applyTypingFormat();
    // Makes the stored colour the default text colour.
    void useColorAsDefault();

    int type() const override { return Type; }

Q_SIGNALS:
    void hasFocusSignal();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    bool m_typed = false;
    QColor m_color;
};
