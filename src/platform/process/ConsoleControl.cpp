#include "platform/process/ConsoleControl.h"

#include "platform/process/FileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <stdexcept>

namespace {

// The pipe's write end, for the signal handler, which can reach nothing else. -1 while
// no ConsoleControl exists.
std::atomic<int> g_signalWriteEnd{-1};

constexpr int kSignals[] = {SIGINT, SIGHUP};

extern "C" void writeSignalNumber(int signalNumber)
{
    // Only async-signal-safe calls here; errno belongs to the interrupted code.
    const int savedErrno = errno;
    const int fd = g_signalWriteEnd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds unhandled signals; dropping this one loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

ConsoleEvent eventForSignal(int signalNumber)
{
    return signalNumber == SIGHUP ? ConsoleEvent::Close : ConsoleEvent::CtrlC;
}

}  // namespace

// Both ends of the self-pipe and the signal actions it replaced.
class ConsoleControl::Pipe {
public:
    Pipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error("ConsoleControl: cannot create the signal pipe");
        m_read.reset(fds[0]);
        m_write.reset(fds[1]);
        int expected = -1;
        if (!g_signalWriteEnd.compare_exchange_strong(expected, m_write.get()))
            throw std::runtime_error("ConsoleControl: only one console control handler may exist");
        struct sigaction action {};
        action.sa_handler = writeSignalNumber;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &action, &m_previous[i]);
    }

    ~Pipe()
    {
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &m_previous[i], nullptr);
        // The handler no longer reaches the write end before it is closed.
        g_signalWriteEnd.store(-1);
    }

    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int readEnd() const { return m_read.get(); }

    // Gives the signal the action the system would take without any handler.
    static void defaultAction(int signalNumber)
    {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signalNumber, &action, nullptr);
        ::raise(signalNumber);
    }

private:
    FileDescriptor m_read;
    FileDescriptor m_write;
    struct sigaction m_previous[std::size(kSignals)]{};
};

ConsoleControl::ConsoleControl(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)), m_pipe(std::make_unique<Pipe>())
{
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe->readEnd(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this,
            &ConsoleControl::handleSignalReadable);
}

ConsoleControl::~ConsoleControl()
{
    // The notifier watches the pipe, so it goes first.
    m_notifier.reset();
    m_pipe.reset();
}

void ConsoleControl::handleSignalReadable()
{
    unsigned char pending[64];
    const ssize_t count = ::read(m_pipe->readEnd(), pending, sizeof pending);
    for (ssize_t i = 0; i < count; ++i) {
        const int signalNumber = pending[i];
        const bool handled = m_handler && m_handler(eventForSignal(signalNumber));
        if (!handled)
            Pipe::defaultAction(signalNumber);
    }
}
