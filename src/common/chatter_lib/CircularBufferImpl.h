#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One slot of the ring: a NUL-terminated copy of a line, or null for a slot never written.
using cbd = std::unique_ptr<char[]>;

// Fixed-size ring of recent log lines. It holds at most capacity - 1 lines; the oldest is at
// `head`, the next line goes to `tail`. The slot at `tail` keeps the line that last dropped out.
//
// Writers serialise on `mutex`. The crash reporter reads without the mutex (the thread holding
// it may be stopped) through a snapshot: a reader mark and a writer mark, each a thread id set by
// compare-and-swap, exclude each other. Each side sets its own mark before it looks at the other
// one (sequentially consistent), so a writer and a snapshot never both go ahead.
class CircularBufferImpl {
public:
    static constexpr int kDefaultMaxFill = 500;
    // The smallest capacity that can hold a line.
    static constexpr int kMinimumWorkingMaxFill = 2;
    static constexpr std::chrono::milliseconds kMarkPollInterval{1};

    // max_fill 0 takes the capacity from the settings (defaultMaxFill); below 1 is refused.
    explicit CircularBufferImpl(int max_fill);
    ~CircularBufferImpl();
    CircularBufferImpl(const CircularBufferImpl&) = delete;
    CircularBufferImpl& operator=(const CircularBufferImpl&) = delete;

    // "system_log_cache_max", raised to a capacity the ring can work with.
    static int defaultMaxFill();

    // Stores the line up to its first NUL byte; a line that cannot be stored is dropped.
    void push_back(const std::string& line);
    void push_back(const char* data, std::size_t length);
    // The same for an entry its caller made ahead (a NUL-terminated text, so that the
    // copy is not made while the writer holds the logging library's lock): the entry goes
    // into the ring and `entry` receives the one that dropped out (or keeps its own when
    // the ring takes nothing), for the caller to free.
    void push_entry(cbd& entry);
    // The same for `count` entries in order, under one acquisition of the mutex: each
    // entry goes in as push_entry would put it, and receives the one that dropped out.
    void push_entries(cbd* const* entries, std::size_t count);

    // One copy per slot, slot 0 first; an empty text for a slot never written.
    std::vector<std::string> lines() const;
    void clear();
    std::size_t size() const;
    std::uint32_t capacity() const;
    void resize(std::uint32_t max_fill);
    // Copies of the oldest and the newest line; std::out_of_range when the ring is empty.
    std::string front() const;
    std::string back() const;
    // Writes every slot that was ever written, slot order, each followed by a line feed.
    void write_slots(std::FILE* file) const;

    // Snapshot for the crash reporter: no mutex, no allocation. On success the caller reads
    // `slots` (count lines from index `oldest`, walked with next_index) and must call
    // unlock_snapshot. An empty ring, or a snapshot held by another thread, gives
    // (nullptr, 0, -1) and nothing to release.
    void lock_snapshot(const cbd*& slots, int& count, int& oldest);
    int next_index(int index) const;
    int prev_index(int index) const;
    void unlock_snapshot();

private:
    // Holds the writer mark for one modification of the slots.
    class WriterMark;

    static std::uint32_t currentThreadId();
    std::uint32_t wrapNext(std::uint32_t index) const;
    std::uint32_t countUnlocked() const;
    bool acquireWriterMark(std::uint32_t self);
    void waitForSnapshotRelease(std::uint32_t self) const;

    // Atomics so that the lock-free snapshot may read them; changed only under `mutex`
    // while the writer mark is held.
    std::atomic<std::uint32_t> max_fill_;
    std::vector<cbd> slots;
    std::atomic<std::uint32_t> head{0};
    std::atomic<std::uint32_t> tail{0};
    mutable std::mutex mutex;
    std::atomic<std::uint32_t> readerThread{0};
    std::atomic<std::uint32_t> writerThread{0};
};
