#pragma once

#include <QImage>
#include <QRect>

#include <string>
#include <thread>

// A grab of the whole root window of an X11 display, made on a thread of its own with a
// connection of its own (XcbRootGrab: MIT-SHM when the server has it), so that the
// program's start-up goes on meanwhile. The program starts it first thing and takes the
// image when it builds its overlay.
class RootGrabAhead {
public:
    // Empty name: the display named by DISPLAY.
    explicit RootGrabAhead(const std::string& displayName = {});
    // Waits for the grab when it was not taken.
    ~RootGrabAhead();
    RootGrabAhead(const RootGrabAhead&) = delete;
    RootGrabAhead& operator=(const RootGrabAhead&) = delete;

    // Waits for the grab and hands it over when it covers exactly area (root
    // coordinates); otherwise, and on a second call, a null image.
    QImage take(const QRect& area);

private:
    void run(const std::string& displayName);

    // Written by the thread, read once it has been joined.
    QImage m_image;
    QRect m_area;
    // Last: it starts once the fields it writes exist.
    std::thread m_thread;
};
