#pragma once

#include <QtGlobal>

#include <atomic>

class QString;

// Counts the threads that QThread could not start while it lives. QThread says so only by
// a warning on the thread that asked, and whoever asked (Qt's thread pool, its X event
// reader) goes on as if the thread ran. Every message still reaches the handler that was
// installed before; no other handler may be installed meanwhile. One at a time.
class ThreadStartWatch {
public:
    ThreadStartWatch();
    ~ThreadStartWatch();
    ThreadStartWatch(const ThreadStartWatch&) = delete;
    ThreadStartWatch& operator=(const ThreadStartWatch&) = delete;

    // Starts that failed since this watch began.
    int failures() const { return s_failures.load() - m_before; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    static inline QtMessageHandler s_previous = nullptr;
    static inline std::atomic<int> s_failures{0};
    const int m_before;
};
