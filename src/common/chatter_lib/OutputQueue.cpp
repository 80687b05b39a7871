#include "common/chatter_lib/OutputQueue.h"

#include "common/chatter_lib/ChatterLibInitializer.h"
#include "common/chatter_lib/CircularBuffer.h"
#include "common/chatter_lib/TQLogStream.h"

#include <thread>

namespace ChatterLib {

namespace {

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Asks for a cache line to be brought in for writing: the holder of the lock reads a queued
// line and then writes into it, and one transfer is cheaper than a read and an upgrade.
inline void prefetchForWriting(const void* address)
{
#if defined(__x86_64__) || defined(__i386__)
    // PREFETCHW; processors without it execute it as a no-op.
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(address)));
#else
    __builtin_prefetch(address, 1);
#endif
}

// The line belongs to a waiting thread that may leave as soon as it is marked written.
inline void markWritten(OutputQueue::Line& line)
{
    line.written.store(true, std::memory_order_release);
}

}  // namespace

// The lines a holder writes in one round, in order. The console side of a prepared line is
// written at once; its ring entries wait here and go into the ring together, after which
// those lines are marked written. A line that goes through its stream first has everything
// before it handed over, so the ring receives the entries in the order of the lines.
class OutputQueue::Batch {
public:
    Batch() = default;
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch() { finish(); }

    void add(Line& line)
    {
        TQLogStream& stream = *line.stream;
        if (!line.prepared.ready || !stream.takesPrepared(line.prepared)) {
            finish();
            try {
                stream.writeThrough(*line.text);
            } catch (...) {
                // A line that cannot be written is dropped.
            }
            markWritten(line);
            return;
        }
        CircularBuffer* const target = stream.ringSide();
        if (target != ring || lineCount == kBatchSize || entryCount + 2 > kEntries)
            finish();
        try {
            stream.writeConsoleSide(*line.text);
        } catch (...) {
            // The tee writes the console first: a line whose console side threw is dropped.
            markWritten(line);
            return;
        }
        ring = target;
        entries[entryCount++] = &line.prepared.entry;
        if (line.prepared.encrypted)
            entries[entryCount++] = &line.prepared.lineBreak;
        lines[lineCount++] = &line;
    }

    // Hands the waiting entries to the ring (which leaves the ones that dropped out in
    // their places) and marks their lines written.
    void finish()
    {
        if (entryCount > 0) {
            try {
                ring->push_entries(entries, entryCount);
            } catch (...) {
                // The ring could not take them: the lines are dropped.
            }
        }
        for (std::size_t i = 0; i < lineCount; ++i)
            markWritten(*lines[i]);
        entryCount = 0;
        lineCount = 0;
        ring = nullptr;
    }

private:
    // A line has one entry, or two when encrypted (the text and its line break).
    static constexpr std::size_t kEntries = 2 * kBatchSize;

    CircularBuffer* ring = nullptr;
    cbd* entries[kEntries];
    std::size_t entryCount = 0;
    Line* lines[kBatchSize];
    std::size_t lineCount = 0;
};

void OutputQueue::write(Line& line)
{
    Line* head = pending.load(std::memory_order_relaxed);
    do {
        line.next = head;
    } while (!pending.compare_exchange_weak(head, &line, std::memory_order_release,
                                            std::memory_order_relaxed));

    for (int spin = 0; spin < kSpinsBeforeBlocking; ++spin) {
        if (line.written.load(std::memory_order_acquire))
            return;
        if (spin % kSpinsPerTry == 0 && lock.try_lock()) {
            drain();
            lock.unlock();
            // Queued before the drain, so the drain has written it.
            return;
        }
        // A holder that lost its processor gets it back sooner when waiters step aside.
        if (spin >= kSpinsBeforeYielding)
            std::this_thread::yield();
        else
            cpuRelax();
    }
    // The holder is slow (a console, a descheduled thread): wait for the lock itself.
    std::lock_guard<std::mutex> guard(lock);
    if (!line.written.load(std::memory_order_acquire))
        drain();
}

void OutputQueue::drain()
{
    for (int round = 0; round < kRoundsPerHold; ++round) {
        Line* newestFirst = pending.exchange(nullptr, std::memory_order_acquire);
        if (!newestFirst)
            return;
        // The library may have begun its teardown while the lines waited; then they are
        // only marked written.
        if (!ChatterLibInitializer::isInitialized()) {
            while (newestFirst) {
                Line* next = newestFirst->next;
                markWritten(*newestFirst);
                newestFirst = next;
            }
            continue;
        }
        // Oldest first. The lines sit on the stacks of threads that watch them, so they
        // are only read here (apart from what the ring leaves in them), and each marked
        // written once when it is done.
        Line* newest[kBatchSize];
        std::size_t count = 0;
        Line* rest = newestFirst;
        for (; rest && count < kBatchSize; rest = rest->next) {
            prefetchForWriting(rest);
            newest[count++] = rest;
        }
        Batch batch;
        if (rest) {
            // More waiting threads than a batch holds: the older lines first, linked
            // the other way round.
            Line* oldestFirst = nullptr;
            while (rest) {
                Line* next = rest->next;
                rest->next = oldestFirst;
                oldestFirst = rest;
                rest = next;
            }
            while (oldestFirst) {
                // Read before the line is handed over: once written it may be gone.
                Line* next = oldestFirst->next;
                batch.add(*oldestFirst);
                oldestFirst = next;
            }
        }
        while (count > 0)
            batch.add(*newest[--count]);
        batch.finish();
    }
}

}  // namespace ChatterLib
