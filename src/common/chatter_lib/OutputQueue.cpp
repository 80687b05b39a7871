#include "common/chatter_lib/OutputQueue.h"

#include "common/chatter_lib/ChatterLibInitializer.h"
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

}  // namespace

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

void OutputQueue::writeOne(Line& line)
{
    try {
        line.stream->writeLine(*line.text, line.prepared);
    } catch (...) {
        // A line that cannot be written is dropped.
    }
    // The line belongs to a waiting thread that may leave as soon as it is marked written.
    line.written.store(true, std::memory_order_release);
}

void OutputQueue::drain()
{
    for (int round = 0; round < kRoundsPerHold; ++round) {
        Line* newestFirst = pending.exchange(nullptr, std::memory_order_acquire);
        if (!newestFirst)
            return;
        // The library may have begun its teardown while the lines waited; then they are
        // only marked written.
        const bool open = ChatterLibInitializer::isInitialized();
        // Oldest first. The lines sit on the stacks of threads that watch them, so they
        // are only read here, and each written once when it is done.
        Line* batch[kBatchSize];
        std::size_t count = 0;
        Line* rest = newestFirst;
        for (; rest && count < kBatchSize; rest = rest->next)
            batch[count++] = rest;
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
                Line* next = oldestFirst->next;
                if (open)
                    writeOne(*oldestFirst);
                else
                    oldestFirst->written.store(true, std::memory_order_release);
                oldestFirst = next;
            }
        }
        while (count > 0) {
            Line& line = *batch[--count];
            if (open)
                writeOne(line);
            else
                line.written.store(true, std::memory_order_release);
        }
    }
}

}  // namespace ChatterLib
