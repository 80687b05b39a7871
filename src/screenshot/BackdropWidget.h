#pragma once

#include <QImage>
#include <QWidget>

class QKeyEvent;
class QMouseEvent;

// The grey full-screen window of the capture overlay: a frameless, stay-on-top window
// that bypasses the window manager and shows one image (the darkened desktop) as its
// background. Its mouse and key events only become signals with itself as sender.
class BackdropWidget : public QWidget {
    Q_OBJECT
public:
    explicit BackdropWidget(QWidget* parent = nullptr);

    // Shows the image (not owned; it must outlive this widget) as the background.
    void setBackgroundImage(const QImage* image);
    const QImage* backgroundImage() const { return m_image; }
    // Gives up the native window and with it its backing store, a buffer of the desktop's
    // size; showing the widget again makes both anew.
    void releaseNativeWindow();

signals:
    void mouseMoved(QWidget* sender, QMouseEvent* event);
    void mousePressed(QWidget* sender, QMouseEvent* event);
    void mouseReleased(QWidget* sender, QMouseEvent* event);
    void mouseDoubleClick(QWidget* sender, QMouseEvent* event);
    void keyPress(QWidget* sender, QKeyEvent* event);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    const QImage* m_image = nullptr;
};
