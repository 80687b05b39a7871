#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

// The console control events of the console the program was started from, with the
// numbers Windows gives them. Here Ctrl+C (SIGINT) is CtrlC and a closed terminal
// (SIGHUP) is Close; the others are never raised.
enum class ConsoleEvent {
    CtrlC = 0,
    Break = 1,
    Close = 2,
    LogOff = 5,
    Shutdown = 6,
};

// Turns SIGINT and SIGHUP into calls of a handler on the thread that owns this object
// (the GUI thread), through its event loop: the signal handler only writes the signal's
// number into a pipe, and a socket notifier on the pipe's other end calls the handler.
// A handler that returns false declines the event: the signal then gets the system's
// default action, as if no handler had been installed.
// One object at a time; the previous signal actions come back when it is destroyed.
class ConsoleControl : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<bool(ConsoleEvent)>;

    // Throws std::runtime_error when the pipe cannot be made or another ConsoleControl exists.
    explicit ConsoleControl(Handler handler, QObject* parent = nullptr);
    ~ConsoleControl() override;
    ConsoleControl(const ConsoleControl&) = delete;
    ConsoleControl& operator=(const ConsoleControl&) = delete;

private:
    class Pipe;

    void handleSignalReadable();

    Handler m_handler;
    std::unique_ptr<Pipe> m_pipe;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
