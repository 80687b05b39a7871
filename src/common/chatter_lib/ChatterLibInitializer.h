#pragma once

#include "common/chatter_lib/EncryptMode.h"
#include "common/chatter_lib/OutputQueue.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

class CircularBuffer;

namespace ChatterLib {

class ConsoleSinkBuffer;
class TQLogStream;

// The logging library: one global instance, built by static initialisation before main.
// It owns the ring of recent lines, the seven log streams and the output lock under which
// every finished line is written and flushed. Every member may be used from any thread.
class ChatterLibInitializer {
public:
    // The log streams, one per use.
    enum Slot {
        FatalSlot = 1,
        CriticalSlot = 2,
        WarningSlot = 3,
        InformationSlot = 4,
        DebugSlot = 5,
        InformationToClogSlot = 6,
        DebugUnencryptedSlot = 7,
    };
    static constexpr int kSlotCount = 7;

    ChatterLibInitializer();
    ~ChatterLibInitializer();
    ChatterLibInitializer(const ChatterLibInitializer&) = delete;
    ChatterLibInitializer& operator=(const ChatterLibInitializer&) = delete;

    // The library's instance from the end of its construction to the start of its
    // destruction; null before and after, when every log line is dropped.
    static ChatterLibInitializer* global() { return initialized.load(std::memory_order_acquire); }
    static bool isInitialized() { return global() != nullptr; }

    bool IsSystemLogEnabled() const { return systemLogEnabled; }
    EncryptMode GetEncryptMode() const { return encryptMode.load(); }
    // 0, 1 or 2 for the streams of slots 1 to 6 (slot 7 stays plain); any other value throws
    // std::logic_error "unhandled mode: <value>" and leaves the mode and the streams as they were.
    void SetEncryptMode(EncryptMode mode);

    boost::shared_ptr<CircularBuffer> GetCircularBuffer() const { return circularBuffer; }
    // For the crash reporter's snapshot, which must not change reference counts.
    CircularBuffer* GetCircularBufferRaw() const { return circularBuffer.get(); }
    // The stream of a slot (1 to 7), or null.
    TQLogStream* stream(int slot) const;
    std::mutex& outputMutex() { return outputLock; }
    // Where finished lines are written under the output lock.
    OutputQueue& lineQueue() { return outputQueue; }

    // The consoles the log streams write to.
    enum class Console { Output, Error };
    // Notes a failed write to a console made outside the log streams (errno in `error`);
    // the report follows with the next reportConsoleFailures.
    void noteConsoleFailure(Console console, int error);
    // Logs, once per console, the first write to it that failed. Never call it with the
    // output lock held: it writes a log line.
    void reportConsoleFailures();

private:
    void releaseStreams();

    // Read several times for every line by every logging thread: on a cache line of its
    // own, so that the writes to the output lock and the queue do not evict it.
    alignas(kCacheLineSize) static std::atomic<ChatterLibInitializer*> initialized;

    std::atomic<EncryptMode> encryptMode{DefaultEncrypted};
    boost::shared_ptr<CircularBuffer> circularBuffer;
    // Before the log streams, so that they go first.
    std::unique_ptr<ConsoleSinkBuffer> outputSink;
    std::unique_ptr<ConsoleSinkBuffer> errorSink;
    std::unique_ptr<std::ostream> outputConsole;
    std::unique_ptr<std::ostream> errorConsole;
    std::array<boost::shared_ptr<TQLogStream>, kSlotCount> streams;
    bool systemLogEnabled = false;
    // The lock and the queue change hands between the logging threads all the time; they
    // start a cache line apart from the fields above, which are only read.
    alignas(kCacheLineSize) std::mutex outputLock;
    OutputQueue outputQueue{outputLock};
};

}  // namespace ChatterLib
