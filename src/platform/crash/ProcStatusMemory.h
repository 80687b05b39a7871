#pragma once

#include "platform/crash/MemoryCounterSource.h"

#include <cstddef>

namespace platform {

// Memory counters from /proc/self/status: the resident set (VmRSS) and its peak (VmHWM)
// for the working set, the virtual size (VmSize) and its peak (VmPeak) for the commit
// charge, the nearest counters that also keep a peak.
class ProcStatusMemory : public MemoryCounterSource {
public:
    int readCounters(MemoryCounters& counters) override;

private:
    static constexpr std::size_t kBufferSize = 8192;
    char buffer[kBufferSize];
};

}  // namespace platform
