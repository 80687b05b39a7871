#pragma once

#include "common/chatter_lib/CircularBufferImpl.h"

namespace utils {

// The ring of recent log lines as the crash report reads it: through the ring's lock-free
// snapshot, never through its mutex (the thread holding that may be stopped, or may be the
// one that failed).
class CrashRingSource {
public:
    virtual ~CrashRingSource() = default;

    // The slot array, the line count and the oldest line's index; (null, 0, -1) when the
    // ring is empty or its snapshot is held elsewhere, and then nothing is to be released.
    virtual void lockSnapshot(const cbd*& slots, int& count, int& oldest) = 0;
    // The next line's index from -1 (the oldest) on; -1 after the newest.
    virtual int nextIndex(int index) = 0;
    virtual void unlockSnapshot() = 0;
};

}  // namespace utils
