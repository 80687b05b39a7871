/*
 * Keeps the latest log lines in a fixed array of slots, with `head` at the oldest counted line and
 * `tail` at the slot written next. Writers queue on the mutex and then set the writer mark. A
 * snapshot takes no mutex: it sets the reader mark, waits for another thread's writer mark to
 * clear, and is then walked with next_index or prev_index until unlock_snapshot. Equal `head` and
 * `tail` mean an empty ring, so one slot is always left out of the count.
 */
#include "common/chatter_lib/CircularBufferImpl.h"

#include "common/settings/Settings.h"

#include <boost/throw_exception.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <unistd.h>

// Holds the writer mark while the slots are changed; released on every path.
class CircularBufferImpl::WriterMark {
public:
    explicit WriterMark(CircularBufferImpl& ring)
        : ring(ring), held(ring.acquireWriterMark(currentThreadId()))
    {
    }
    ~WriterMark()
    {
        // Releases the changes to a snapshot that waits for the mark to clear.
        if (held)
            ring.writerThread.store(0, std::memory_order_release);
    }
    WriterMark(const WriterMark&) = delete;
    WriterMark& operator=(const WriterMark&) = delete;
    explicit operator bool() const { return held; }

private:
    CircularBufferImpl& ring;
    // When false, the destructor leaves the mark alone, because it belongs to someone else.
    const bool held;
};

CircularBufferImpl::CircularBufferImpl(int max_fill) : max_fill_(0)
{
    if (max_fill == 0)
        max_fill = defaultMaxFill();
    if (max_fill < 1)
        BOOST_THROW_EXCEPTION(std::logic_error("invalid max_fill_ in circular buffer allocation"));
    // The slot count and max_fill_ must stay equal: indices wrap at max_fill_ and the slots are
    // accessed without a bounds check.
    slots.resize(static_cast<std::size_t>(max_fill));
    max_fill_.store(static_cast<std::uint32_t>(max_fill));
}

CircularBufferImpl::~CircularBufferImpl()
{
    std::lock_guard<std::mutex> lock(mutex);
    // A crash report may still be reading the slots.
    waitForSnapshotRelease(currentThreadId());
}

int CircularBufferImpl::defaultMaxFill()
{
    // The setting has no lower bound; the ring is built during static initialisation,
    // where refusing the value would end the process, so it is raised instead.
    const int rows = Settings().getMaximumCachedLogRows();
    if (rows <= 0)
        return kDefaultMaxFill;
    return std::max(rows, kMinimumWorkingMaxFill);
}

std::uint32_t CircularBufferImpl::currentThreadId()
{
    // Kernel thread ids are never 0, the value that means "no thread".
    thread_local std::uint32_t id = 0;
    if (id == 0)
        id = static_cast<std::uint32_t>(gettid());
    return id;
}

// One comparison replaces a modulo, which needs `index` below the capacity: with capacity 4, 2
// gives 3 and 3 gives 0.
std::uint32_t CircularBufferImpl::wrapNext(std::uint32_t index) const
{
    const std::uint32_t next = index + 1;
    return next == max_fill_.load(std::memory_order_relaxed) ? 0 : next;
}

std::uint32_t CircularBufferImpl::countUnlocked() const
{
    const std::uint32_t capacity = max_fill_.load(std::memory_order_relaxed);
    if (capacity == 0)
        return 0;
    const std::uint32_t h = head.load(std::memory_order_relaxed);
    const std::uint32_t t = tail.load(std::memory_order_relaxed);
    // Adding the capacity first keeps the unsigned difference from going below zero: capacity 4,
    // head 3, tail 1 gives (1 + 4 - 3) % 4 = 2.
    return (t + capacity - h) % capacity;
}

// Writer and snapshot each set their own mark and then read the other's. With the default
// sequentially consistent order at least one of them sees the other; weaker orders would lose
// that. A writer mark that is already set gives false, and the callers then drop their change.
bool CircularBufferImpl::acquireWriterMark(std::uint32_t self)
{
    for (;;) {
        std::uint32_t expected = 0;
        if (!writerThread.compare_exchange_strong(expected, self))
            return false;
        // Our mark is visible before we look at the reader's: a snapshot that starts now
        // waits for us, and one already running is seen here.
        const std::uint32_t reader = readerThread.load();
        if (reader == 0 || reader == self)
            return true;
        // The mark is given back before waiting, since the snapshot itself waits for it to clear;
        // keeping it would block both threads for good.
        writerThread.store(0);
        waitForSnapshotRelease(self);
    }
}

void CircularBufferImpl::waitForSnapshotRelease(std::uint32_t self) const
{
    for (std::uint32_t reader = readerThread.load(); reader != 0 && reader != self;
         reader = readerThread.load())
        std::this_thread::sleep_for(kMarkPollInterval);
}

void CircularBufferImpl::push_back(const std::string& line)
{
    push_back(line.data(), line.size());
}

void CircularBufferImpl::push_back(const char* data, std::size_t length)
{
    // The slots are read back as C strings, so the text is cut at its first NUL.
    length = strnlen(data, length);
    // The copy is made before the mark is taken, so that a snapshot waits as briefly as possible.
    cbd copy;
    try {
        // make_unique zeroes the array, so the extra byte is already the terminator.
        copy = std::make_unique<char[]>(length + 1);
    } catch (const std::exception&) {
        // Out of memory costs this line only; the exception does not reach the logging caller.
        return;
    }
    std::memcpy(copy.get(), data, length);
    // `copy` comes back with the displaced line, which is freed on return, after the mark and the
    // mutex are released.
    push_entry(copy);
}

void CircularBufferImpl::push_entry(cbd& entry)
{
    cbd* const entries[] = {&entry};
    push_entries(entries, 1);
}

// Stores a whole batch under one lock and one mark. Null entries are skipped, but the pointers to
// them must be valid.
void CircularBufferImpl::push_entries(cbd* const* entries, std::size_t count)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (max_fill_.load(std::memory_order_relaxed) == 0)
        return;
    WriterMark mark(*this);
    if (!mark)
        return;
    std::uint32_t t = tail.load(std::memory_order_relaxed);
    std::uint32_t h = head.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < count; ++i) {
        cbd& entry = *entries[i];
        if (!entry)
            continue;
        // Swapping neither allocates nor frees while the mark is held; the caller gets the old
        // line to dispose of.
        slots[t].swap(entry);
        t = wrapNext(t);
        // The ring is full, so the oldest line leaves the count. Capacity 4, head 0, tail 3: the
        // push fills slot 3, tail becomes 0 and head 1, leaving three counted lines.
        if (t == h)
            h = wrapNext(h);
    }
    // The snapshot sees neither until the writer mark is released.
    tail.store(t, std::memory_order_relaxed);
    head.store(h, std::memory_order_relaxed);
}

// Goes by slot, not by age, with an empty text for an unused slot. After a, b, c, d, e in a ring
// of 4 the result is e, b, c, d, although b is no longer counted.
std::vector<std::string> CircularBufferImpl::lines() const
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> copies;
    copies.reserve(slots.size());
    for (const cbd& slot : slots)
        copies.emplace_back(slot ? slot.get() : "");
    return copies;
}

void CircularBufferImpl::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    // A snapshot reads the slots, so they are freed only under the writer mark.
    WriterMark mark(*this);
    if (!mark)
        return;
    for (cbd& slot : slots)
        slot.reset();
    head.store(0, std::memory_order_relaxed);
    tail.store(0, std::memory_order_relaxed);
}

std::size_t CircularBufferImpl::size() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return countUnlocked();
}

std::uint32_t CircularBufferImpl::capacity() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return max_fill_.load(std::memory_order_relaxed);
}

void CircularBufferImpl::resize(std::uint32_t max_fill)
{
    std::lock_guard<std::mutex> lock(mutex);
    WriterMark mark(*this);
    if (!mark)
        return;
    // Declared after the mark, so the old slots swapped into it are freed before the mark is
    // released.
    std::vector<cbd> fresh;
    try {
        fresh.resize(max_fill);
    } catch (const std::exception&) {
        // The old slots and lines stay as they were if the new array cannot be allocated.
        return;
    }
    slots.swap(fresh);
    head.store(0, std::memory_order_relaxed);
    tail.store(0, std::memory_order_relaxed);
    max_fill_.store(max_fill, std::memory_order_relaxed);
}

std::string CircularBufferImpl::front() const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (countUnlocked() == 0)
        BOOST_THROW_EXCEPTION(std::out_of_range("circular buffer is empty"));
    // Counted slots are never null, because push_entries moves the tail only past an entry it has
    // stored.
    return slots[head.load(std::memory_order_relaxed)].get();
}

std::string CircularBufferImpl::back() const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (countUnlocked() == 0)
        BOOST_THROW_EXCEPTION(std::out_of_range("circular buffer is empty"));
    const std::uint32_t capacity = max_fill_.load(std::memory_order_relaxed);
    // The newest line sits just before the tail: tail 0 with capacity 4 gives slot 3.
    return slots[(tail.load(std::memory_order_relaxed) + capacity - 1) % capacity].get();
}

// Writes in slot order like lines(), but leaves out unused slots. The mutex is held throughout, so
// a slow file holds up the logging threads.
void CircularBufferImpl::write_slots(std::FILE* file) const
{
    std::lock_guard<std::mutex> lock(mutex);
    for (const cbd& slot : slots) {
        if (!slot)
            continue;
        std::fputs(slot.get(), file);
        std::fputc('\n', file);
    }
}

void CircularBufferImpl::lock_snapshot(const cbd*& slotsOut, int& count, int& oldest)
{
    slotsOut = nullptr;
    count = 0;
    oldest = -1;
    const std::uint32_t self = currentThreadId();
    std::uint32_t expected = 0;
    const bool claimed = readerThread.compare_exchange_strong(expected, self);
    // Another thread's snapshot is running, so the caller gets the empty result at once. A
    // repeated call by the holder goes on and shares the existing mark.
    if (!claimed && expected != self)
        return;
    // A writer that set its mark before ours finishes its line; later ones wait for us.
    for (std::uint32_t writer = writerThread.load(); writer != 0 && writer != self;
         writer = writerThread.load())
        std::this_thread::sleep_for(kMarkPollInterval);
    const std::uint32_t lineCount = countUnlocked();
    if (lineCount == 0) {
        // A mark set by an earlier call of the same thread stays, as that snapshot is still in
        // use.
        if (claimed)
            readerThread.store(0);
        return;
    }
    slotsOut = slots.data();
    count = static_cast<int>(lineCount);
    oldest = static_cast<int>(head.load(std::memory_order_relaxed));
}

// Both -1 as start and -1 as end: capacity 4, head 2, tail 1 is walked as 2, 3, 0, -1. No lock is
// taken, so the walk is steady only while a snapshot keeps other writers out.
int CircularBufferImpl::next_index(int index) const
{
    const std::uint32_t capacity = max_fill_.load(std::memory_order_relaxed);
    const std::uint32_t h = head.load(std::memory_order_relaxed);
    const std::uint32_t t = tail.load(std::memory_order_relaxed);
    if (capacity == 0 || h == t)
        return -1;
    if (index == -1)
        return static_cast<int>(h);
    if (index < 0 || static_cast<std::uint32_t>(index) >= capacity)
        return -1;
    const std::uint32_t next = (static_cast<std::uint32_t>(index) + 1) % capacity;
    return next == t ? -1 : static_cast<int>(next);
}

// The same walk from newest to oldest, ending at the head: capacity 4, head 2, tail 1 gives 0, 3,
// 2, -1.
int CircularBufferImpl::prev_index(int index) const
{
    const std::uint32_t capacity = max_fill_.load(std::memory_order_relaxed);
    const std::uint32_t h = head.load(std::memory_order_relaxed);
    const std::uint32_t t = tail.load(std::memory_order_relaxed);
    if (capacity == 0 || h == t)
        return -1;
    if (index == -1)
        return static_cast<int>((t + capacity - 1) % capacity);
    if (index < 0 || static_cast<std::uint32_t>(index) >= capacity ||
        static_cast<std::uint32_t>(index) == h)
        return -1;
    return static_cast<int>((static_cast<std::uint32_t>(index) + capacity - 1) % capacity);
}

// Waiting writers go on at their next poll, and the slot pointer from lock_snapshot must not be
// used any more. Neither the holder nor nested calls are tracked, so one call ends the snapshot.
void CircularBufferImpl::unlock_snapshot()
{
    readerThread.store(0);
}
