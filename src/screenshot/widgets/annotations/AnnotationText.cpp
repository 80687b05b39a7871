#include "screenshot/widgets/annotations/AnnotationText.h"

#include "screenshot/widgets/annotations/AnnotationColor.h"

#include <QCursor>
#include <QDebug>
#include <QFocusEvent>
#include <QFont>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QTextCharFormat>
#include <QTextCursor>

AnnotationText::AnnotationText(QGraphicsItem* parent) : QGraphicsTextItem(parent)
{
    setTextInteractionFlags(Qt::TextEditorInteraction);
    applyTypingFormat();
}

void AnnotationText::applyTypingFormat()
{
    m_typed = false;
    QFont font;
    font.setPointSize(kPointSize);
    font.setStyle(QFont::StyleNormal);
    setFont(font);
    setDefaultTextColor(Qt::black);
}

void AnnotationText::useColorAsDefault()
{
    setDefaultTextColor(m_color);
}

void AnnotationText::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    QGraphicsTextItem::mousePressEvent(event);
}

void AnnotationText::keyPressEvent(QKeyEvent* event)
{
    // The first key of any kind clears the placeholder and switches to the typing look,
    // so a letter becomes the first character.
    if (!m_typed) {
        applyTypingFormat();
        m_typed = true;
        setPlainText(QString());
    }
    QGraphicsTextItem::keyPressEvent(event);
}

void AnnotationText::focusInEvent(QFocusEvent* event)
{
    // Focus that reaches the text of a box that is not selected is dropped entirely.
    const QGraphicsItem* box = parentItem();
    if (!box || !box->isSelected())
        return;
    Q_EMIT hasFocusSignal();
    m_color = AnnotationColor::selectedColor(m_color);
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        QTextCharFormat format;
        format.setForeground(QBrush(m_color));
        cursor.mergeCharFormat(format);
    }
    event->accept();
    QGraphicsTextItem::focusInEvent(event);
}

void AnnotationText::focusOutEvent(QFocusEvent* event)
{
    qDebug() << "AnnotationText::focusOutEvent() called";
    clearFocus();
    setSelected(false);
    QTextCursor cursor = textCursor();
    cursor.clearSelection();
    setTextCursor(cursor);
    QGraphicsTextItem::focusOutEvent(event);
}

void AnnotationText::hoverEnterEvent(QGraphicsSceneHoverEvent* /*event*/)
{
    setCursor(Qt::IBeamCursor);
}

void AnnotationText::hoverLeaveEvent(QGraphicsSceneHoverEvent* /*event*/) {}
