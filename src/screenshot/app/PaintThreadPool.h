#pragma once

#include <chrono>

// Qt's raster paint engine hands the rows of a large fill or image draw (more than about
// a hundred rows), and Qt the rows of a large image conversion, to the threads of
// QThreadPool::globalInstance(), and waits until every share is done. A thread that the
// pool cannot start (no address space left for its stack, the user's process limit
// reached) keeps the share it was given: the paint then waits for ever on the GUI thread,
// while the overlay holds the keyboard, and so does the pool's end when the program ends.
// So the pool's threads are all started once, first thing, as many as can be started
// with room to spare, and kept for the program's life; the pool never starts another one,
// and a share at worst waits for a thread that runs.
namespace PaintThreadPool {

// Fewer threads than Qt would take (one per processor) cost nothing a user sees; measured
// on a shared 15-processor machine, medians of 15: a 2400x1600 tiled fill took 3.5 ms on
// one thread, 3.2 ms on four, 2.6 ms on fifteen; a 4K image drawn 7.2, 5.5 and 4.6 ms.
// The probe and the pool's start take 1.5 to 2 ms of the start-up (same machine, a 4K
// Xvfb), about 4% of the first paint.
// Qt shares a paint among at most this many threads (at most one per processor).
constexpr int kThreads = 4;
// Threads left to start after the pool's: Qt's X event reader and D-Bus connection manager,
// the hub connection's and the hub messaging's.
constexpr int kSpareThreads = 4;
// Threads the start-up runs beside it for a while: the desktop grab's, the four that make
// its memory present and the font loader's. Without room for them the start-up does that
// work itself.
constexpr int kEarlyThreads = 6;
// Qt's paint work needs little stack (a few buffers of a thousand pixels).
constexpr unsigned kStackBytes = 512u * 1024u;
// The longest the threads that were started are waited for.
constexpr std::chrono::milliseconds kStartLimit{2000};

struct Options {
    int threads = kThreads;
    int spareThreads = kSpareThreads;
    int earlyThreads = kEarlyThreads;
    unsigned stackBytes = kStackBytes;
    std::chrono::milliseconds startLimit = kStartLimit;
};

struct Started {
    // Threads of the pool that run.
    int running = 0;
    // Threads the pool took for started that never ran (another process of the user took
    // their room at that moment): the pool then never ends, and the process must end
    // without waiting for it.
    int lost = 0;
    // Whether the start-up's helper threads may be started beside the spare ones.
    bool earlyThreads = false;
};

// Starts the pool's threads and fixes its size to them, leaving room for the spare
// threads and, when there is enough, for the early ones. With none running the pool is
// left alone: every large paint would wait for ever, so the caller must not paint. Called
// once, before anything uses the pool.
Started startAll(const Options& options = Options());

}  // namespace PaintThreadPool
