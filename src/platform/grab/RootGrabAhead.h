#pragma once

#include "platform/grab/RootPixels.h"
#include "platform/process/FileDescriptor.h"

#include <QImage>
#include <QRect>

#include <chrono>
#include <future>
#include <string>
#include <thread>

// The grab of the whole root window of an X11 display that the program's first image is
// made of, got on a thread of its own so that the program's start-up goes on meanwhile:
// from the grab helper that the launcher started before the program was loaded
// (RootGrabHelper, through the socket it handed down), or, without one or when what it
// sends is not a sound grab, made on that thread with a connection of its own
// (XcbRootGrab: MIT-SHM when the server has it). The program starts it first thing and
// takes the image when it builds its overlay. The image is converted to 24 bits
// (QImage::Format_RGB888) on that thread; it stays 32-bit RGB when no memory for that
// could be had.
class RootGrabAhead {
public:
    // The longest the helper's grab is waited for before the thread grabs itself.
    static constexpr std::chrono::milliseconds kDefaultHelperWait{2000};

    struct Options {
        // Empty: the display named by DISPLAY.
        std::string displayName;
        // The program's end of the helper's socket; none: no helper.
        FileDescriptor helperSocket;
        // Why there is no helper socket although one was named, for the log.
        std::string helperProblem;
        std::chrono::milliseconds helperWait = kDefaultHelperWait;
        // False: no thread is to be spared; the constructor makes the grab itself.
        bool ownThread = true;
    };

    explicit RootGrabAhead(const std::string& displayName = {});
    explicit RootGrabAhead(Options options);
    // Waits for the grab when it was not taken.
    ~RootGrabAhead();
    RootGrabAhead(const RootGrabAhead&) = delete;
    RootGrabAhead& operator=(const RootGrabAhead&) = delete;

    // Waits for the grab and hands it over when it covers exactly area (root
    // coordinates); otherwise, and on a second call, a null image. Says in a debug line
    // where the grab came from.
    QImage take(const QRect& area);

    // The display grabbed (empty: DISPLAY's).
    const std::string& displayName() const { return m_options.displayName; }

private:
    struct Grab {
        QImage image;
        PixelArea area;
        std::string source;
    };

    void run();
    bool receiveFromHelper(RootPixels& pixels);

    Options m_options;
    // Set by the thread as soon as the image is there: what it lets go of afterwards (the
    // 32-bit grab, whose unmapping takes a while, and the connection) is not waited for.
    std::promise<Grab> m_done;
    std::future<Grab> m_result = m_done.get_future();
    bool m_taken = false;
    // Started once the fields it writes exist; none when no thread could be started (the
    // grab was then made by the constructor).
    std::thread m_thread;
};
