#pragma once

#include "screenshot/overlay/GreyPainter.h"

#include <QImage>
#include <QWidget>

class QKeyEvent;
class QHideEvent;
class QMouseEvent;
class QPaintEvent;

// The grey full-screen window of the capture overlay: a frameless, stay-on-top window
// that bypasses the window manager and shows one image (the desktop) darkened to grey. The
// grey is painted from the true-colour image for the area being painted (GreyPainter), so
// no darkened copy of the desktop is kept. Its mouse and key events only become signals
// with itself as sender.
// While it is shown it holds the keyboard: no window manager gives a window that bypasses
// it the input focus, so the overlay grabs the keyboard once it is viewable (as
// full-screen capture overlays do) and lets go when it is hidden.
class BackdropWidget : public QWidget {
    Q_OBJECT
public:
    // Another client may hold the keyboard for a moment (a window manager during its
    // own key handling): the grab is tried again this often, this many times.
    static constexpr int kGrabRetryMs = 10;
    static constexpr int kGrabAttempts = 300;

    explicit BackdropWidget(QWidget* parent = nullptr);

    void setVisible(bool visible) override;

    // Shows the overlay grey of the image (not owned; it must outlive this widget, or be
    // replaced first); null shows the palette's window colour.
    void setBackgroundImage(const QImage* image);
    const QImage* backgroundImage() const { return m_image; }
    // Gives up the native window and with it its backing store, a buffer of the desktop's
    // size; showing the widget again makes both anew.
    void releaseNativeWindow();

Q_SIGNALS:
    void mouseMoved(QWidget* sender, QMouseEvent* event);
    void mousePressed(QWidget* sender, QMouseEvent* event);
    void mouseReleased(QWidget* sender, QMouseEvent* event);
    void mouseDoubleClick(QWidget* sender, QMouseEvent* event);
    void keyPress(QWidget* sender, QKeyEvent* event);
    // A paint found no memory to paint into (the window's backing store could not be made).
    void paintFailed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // One attempt at the keyboard grab; schedules the next one while it fails.
    void grabKeyboardWhenViewable(int attemptsLeft);

    const QImage* m_image = nullptr;
    GreyPainter m_greyPainter;
    bool m_keyboardGrabbed = false;
    // Counts the times the widget was shown, so that a retry of an earlier showing
    // stops.
    int m_showing = 0;
};
