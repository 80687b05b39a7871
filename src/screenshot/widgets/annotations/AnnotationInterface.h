#pragma once

#include <QColor>
#include <QFont>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QList>
#include <QPointF>
#include <QVector>

class AnnotationArrow;
class AnnotationFrame;
class AnnotationHighlight;
class QGraphicsSceneMouseEvent;

// The scene on which a captured image is annotated. It holds the current tool and the
// colour and flags for new annotations, turns left-button drags on empty space into
// arrows, frames and highlights and presses into text boxes, reports the pointer in
// blur mode, and keeps the undo and redo lists. GUI thread only.
//
// The lists hold plain pointers: an item is either in the scene and the undo list, or
// out of the scene and in the redo list (then only the list keeps it alive). Preview
// items, the ones being dragged out, never enter a list.
class AnnotationInterface : public QGraphicsScene {
    Q_OBJECT
public:
    // Values are fixed: the editing window passes them. Any other value stored by
    // setMode behaves as MODE_NONE.
    enum Mode : qint32 {
        MODE_ARROW = 0,
        MODE_FRAME = 1,
        MODE_HIGHLIGHT = 2,
        MODE_TEXT = 3,
        MODE_BLUR = 4,
        MODE_NONE = 5,
    };
    Q_ENUM(Mode)

    // A shorter arrow, or a frame or highlight not larger than this in either direction,
    // is dropped at the release (both comparisons strict).
    static constexpr qreal kMinArrowLength = 20.0;
    static constexpr qreal kMinRectExtent = 16.0;
    static constexpr int kPlaceholderPointSize = 15;
    static constexpr const char* kPlaceholder = "[Start typing to enter text]";

    explicit AnnotationInterface(QObject* parent = nullptr);
    ~AnnotationInterface() override;

    // Colour for new annotations; no existing item changes.
    void setColor(const QColor& color);
    // Drops an item the caller is about to destroy from both lists.
    void removeDeletedAnnotionFromUndoRedoPool(QGraphicsItem* item);

    Mode mode() const { return m_mode; }
    QColor color() const { return m_color; }
    QFont font() const { return m_font; }
    bool fillStatus() const { return m_fill; }
    bool frameStatus() const { return m_frame; }
    bool textBoxFocus() const { return m_textBoxFocus; }
    QPointF pressPoint() const { return m_pressPoint; }
    QPointF previousViewPosition() const { return m_prevViewPos; }
    const QVector<QGraphicsItem*>& undoList() const { return m_undoList; }
    const QVector<QGraphicsItem*>& redoList() const { return m_redoList; }
    AnnotationArrow* arrowPreview() const { return m_arrowPreview; }
    AnnotationFrame* framePreview() const { return m_framePreview; }
    AnnotationHighlight* highlightPreview() const { return m_highlightPreview; }

Q_SIGNALS:
    void blurToolClicked(QPointF position);
    void blurToolUnClicked();
    void signal_setUndoOverlayButtonChecked();

public Q_SLOTS:
    // Destroys every item, as the base scene's clear does, and empties both lists (and
    // the previews) so that neither can refer to a destroyed item.
    void clear();
    void setMode(AnnotationInterface::Mode mode);
    void setFont(const QFont& font);
    void textBoxHasFocus();
    void setColorForSelectedItem(const QList<QGraphicsItem*>& items, const QColor& color);
    void setFillStatusForSelectedItem(const QList<QGraphicsItem*>& items, bool fill);
    void setFrameStatusForSelectedItem(const QList<QGraphicsItem*>& items, bool frame);
    bool isBlurToolActivated();
    void clearAllSelection();
    void deleteCurrentObject();
    void resetPrevPos();
    void hideAllActiveItems();
    void showAllActiveItems();
    bool hideAllHandles();
    void adjustAnnotationPos(QPoint position);
    bool isMouseInScene();
    void undoAction();
    void redoAction();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    bool isAnyItemHovered() const;
    bool selectionHasType(int type) const;
    static bool isAnnotationType(int type);

    void clearSelectionAndFocus();
    void startArrow(QPointF position);
    void startFrame(QPointF position);
    void startHighlight(QPointF position);
    void placeTextBox(QPointF position);
    void startBlur(QPointF position);
    void finishArrow(const QLineF& line);
    void finishFrame(const QRectF& rect);
    void finishHighlight(const QRectF& rect);
    // Puts a new annotation into the scene (which owns it from here on) and the undo list.
    void addNewAnnotation(QGraphicsItem* item);
    void dropPreviews();
    template <typename Item>
    void destroyPreview(Item*& preview);
    void releaseRedoItems();

    Mode m_mode = MODE_NONE;
    AnnotationArrow* m_arrowPreview = nullptr;
    AnnotationFrame* m_framePreview = nullptr;
    AnnotationHighlight* m_highlightPreview = nullptr;
    QFont m_font;
    bool m_textBoxFocus = false;
    QPointF m_pressPoint;
    bool m_blurActive = false;
    QColor m_color;
    bool m_fill = false;
    bool m_frame = false;
    QPointF m_prevViewPos;
    bool m_mouseInScene = false;
    QVector<QGraphicsItem*> m_undoList;
    QVector<QGraphicsItem*> m_redoList;
};
