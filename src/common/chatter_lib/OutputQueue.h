#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

namespace ChatterLib {

class TQLogStream;
struct PreparedLine;

// Hands finished log lines to whichever thread holds the library's output lock, so that
// under contention one holder writes the lines of all waiting threads in one go instead
// of the lock changing hands (and threads sleeping and waking) for every line.
//
// A writer queues its line and waits until it has been written: by itself when it gets
// the lock, or by the holder of the lock. So a line is in its stream (and the ring) when
// `write` returns, lines are never interleaved, and the lines of one thread keep their
// order. Lines of different threads are written in the order they were queued.
class OutputQueue {
public:
    // Spins (each checks whether the line is written, every few also try the lock)
    // before a waiting writer blocks on the lock, the first of them with a pause, the
    // rest giving the processor away; rounds of taking the queue a holder does before it
    // lets go of the lock.
    static constexpr int kSpinsBeforeBlocking = 2000;
    static constexpr int kSpinsBeforeYielding = 64;
    static constexpr int kSpinsPerTry = 4;
    static constexpr int kRoundsPerHold = 4;
    // Lines a holder takes in order without relinking them.
    static constexpr std::size_t kBatchSize = 64;

    struct Line {
        TQLogStream* stream = nullptr;
        const std::string* text = nullptr;
        // The ring side made ahead of the lock (TQLogStream::prepare), or null.
        PreparedLine* prepared = nullptr;
        Line* next = nullptr;
        std::atomic<bool> written{false};
    };

    explicit OutputQueue(std::mutex& outputLock) : lock(outputLock) {}
    OutputQueue(const OutputQueue&) = delete;
    OutputQueue& operator=(const OutputQueue&) = delete;

    // Writes `line` into its stream under the output lock and returns once it is
    // written (or dropped because the library is going away, or because writing threw).
    void write(Line& line);

private:
    // Under the lock: writes every queued line, a few rounds at most.
    void drain();
    void writeOne(Line& line);

    std::mutex& lock;
    // Lines waiting, newest first.
    std::atomic<Line*> pending{nullptr};
};

}  // namespace ChatterLib
