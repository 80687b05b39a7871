#pragma once

#include "common/chatter_lib/PreparedLine.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

class CircularBuffer;

namespace ChatterLib {

class TQLogStream;

// The unit in which processor cores hand memory to each other: data that different threads
// write all the time goes on cache lines of its own.
inline constexpr std::size_t kCacheLineSize = 64;

// Hands finished log lines to whichever thread holds the library's output lock, so that
// under contention one holder writes the lines of all waiting threads in one go instead
// of the lock changing hands (and threads sleeping and waking) for every line.
//
// A writer queues its line and waits until it has been written: by itself when it gets
// the lock, or by the holder of the lock. So a line is in its stream (and the ring) when
// `write` returns, lines are never interleaved, and the lines of one thread keep their
// order. Lines of different threads are written in the order they were queued.
//
// The holder gives the ring the ready entries of all the lines it takes in one go (one
// acquisition of the ring's mutex), in the same order; a line that has to go through its
// stream first has the entries before it handed over, so the ring's order stays that of
// the lines.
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

    // One queued line, on the stack of the thread that waits for it. What the holder reads
    // and writes is on one cache line, which it takes for writing as it first looks at it;
    // the flag the waiting thread watches is on the next one, so that its looking does not
    // take the first line back while the holder works on it.
    struct alignas(kCacheLineSize) Line {
        TQLogStream* stream = nullptr;
        const std::string* text = nullptr;
        // The ring side made ahead of the lock (TQLogStream::prepare); not ready when
        // the line goes through its stream. After the write it holds what dropped out
        // of the ring, for the writing thread to free.
        PreparedLine prepared;
        Line* next = nullptr;
        alignas(kCacheLineSize) std::atomic<bool> written{false};
    };

    explicit OutputQueue(std::mutex& outputLock) : lock(outputLock) {}
    OutputQueue(const OutputQueue&) = delete;
    OutputQueue& operator=(const OutputQueue&) = delete;

    // Writes `line` into its stream under the output lock and returns once it is
    // written (or dropped because the library is going away, or because writing threw).
    void write(Line& line);

private:
    class Batch;

    // Under the lock: writes every queued line, a few rounds at most.
    void drain();

    std::mutex& lock;
    // Lines waiting, newest first. Every writer swaps it, so it has a cache line of its own.
    alignas(kCacheLineSize) std::atomic<Line*> pending{nullptr};
};

}  // namespace ChatterLib
