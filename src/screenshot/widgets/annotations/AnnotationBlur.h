#pragma once

#include <QGraphicsItem>
#include <QImage>
#include <QPen>
#include <QPixmap>

class QGraphicsBlurEffect;

// A movable item that carries a blur effect over an image of its own. Its bounding
// rectangle is empty: it draws nothing itself and is never hit by the pointer.
class AnnotationBlur : public QGraphicsItem {
public:
    enum { Type = UserType + 7 };

    static constexpr qreal kBlurRadius = 15.0;
    static constexpr int kInitialImageSide = 20;

    explicit AnnotationBlur(QGraphicsItem* parent = nullptr);
    ~AnnotationBlur() override;
    AnnotationBlur(const AnnotationBlur&) = delete;
    AnnotationBlur& operator=(const AnnotationBlur&) = delete;

    // The image becomes a copy of the given one.
    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }
    // The item's graphics effect; owned by the item.
    QGraphicsBlurEffect* blurEffect() const { return m_blur; }
    bool isHovered() const { return m_hovered; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;
    int type() const override { return Type; }

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    bool m_hovered = false;
    QPen m_pen;
    // Owned by the item once installed as its graphics effect; never deleted here.
    QGraphicsBlurEffect* m_blur = nullptr;
    QImage m_image;
    QPixmap m_pixmap;
};
