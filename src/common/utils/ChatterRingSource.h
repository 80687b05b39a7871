#pragma once

#include "common/utils/CrashRingSource.h"

namespace utils {

// The logging library's own ring (chatter_lock_buffer, chatter_next_index,
// chatter_unlock_buffer).
class ChatterRingSource : public CrashRingSource {
public:
    void lockSnapshot(const cbd*& slots, int& count, int& oldest) override;
    int nextIndex(int index) override;
    void unlockSnapshot() override;
};

}  // namespace utils
