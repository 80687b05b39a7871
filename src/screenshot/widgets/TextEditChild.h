#pragma once

#include "screenshot/widgets/ChildWidget.h"
#include "screenshot/widgets/SimpleBorder.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

class FocusAwareTextEdit;

// A text box on an overlay widget, framed by a resizable border. In move mode (0) a left
// drag moves it inside its parent, border included; a right press or a left click turns
// it to edit mode (1), in which text is typed. It grows with its text. Escape leaves edit
// mode and hides it. GUI thread only.
class TextEditChild : public ChildWidget {
    Q_OBJECT
public:
    enum Mode { MoveMode = 0, EditMode = 1 };

    static constexpr int kBorderWidth = 10;
    // A left press and release at most this far apart (Manhattan length) is a click.
    static constexpr int kClickDistance = 3;

    // The parent is required: the box is placed and kept inside it. Throws
    // std::invalid_argument for a null one.
    explicit TextEditChild(QWidget* parent);
    // Deletes the border too: it is the parent's child and would stay as a stray frame.
    ~TextEditChild() override;

    void setMode(int mode);
    int mode() const { return m_mode; }
    void fitToDocument();
    void fitWidthToText();

    // Placement by the box's position inside its parent (the offset).
    void placeAt(const QRect& rect);
    void placeAt(int x, int y, int width, int height);
    void moveTo(const QPoint& point);
    void moveTo(int x, int y);

    FocusAwareTextEdit* textEdit() const { return m_textEdit; }
    SimpleBorder* simpleBorder() const { return m_border.data(); }
    QPoint offset() const { return m_offset; }
    QRect knownParentRect() const { return m_parentRect; }
    bool isDragging() const { return m_dragging; }

signals:
    void cancelScreen();
    void textEditHasFocus(TextEditChild* textEdit);

public slots:
    void parentResizedHandler(QRect rect);
    void raise();
    void textEditFocusOut();
    void borderMousePressed(QWidget* sender, QMouseEvent* event);
    void boderMouseDoubleClick(QWidget* sender, QMouseEvent* event);
    void contentsChangedHandler();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The border's offset from the box: minus the border width, or nothing without one.
    QPoint borderOffset() const;

    QString m_styleSheet;
    QPointer<SimpleBorder> m_border;
    bool m_dragging = false;
    int m_mode = MoveMode;
    QPoint m_pressPoint;
    QPoint m_startPos;
    QPoint m_offset;
    QRect m_parentRect;
    FocusAwareTextEdit* m_textEdit = nullptr;
};
