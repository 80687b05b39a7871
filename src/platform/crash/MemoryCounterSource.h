#pragma once

#include <cstdint>

namespace platform {

// The process's memory counters in bytes, named as the report names them.
struct MemoryCounters {
    std::uint64_t workingSet = 0;
    std::uint64_t peakWorkingSet = 0;
    std::uint64_t committed = 0;
    std::uint64_t peakCommitted = 0;
};

// Reads the process's memory counters (the stand-in for GetProcessMemoryInfo); no heap,
// no lock.
class MemoryCounterSource {
public:
    virtual ~MemoryCounterSource() = default;

    // 0, or an errno value when the counters cannot be read.
    virtual int readCounters(MemoryCounters& counters) = 0;
};

}  // namespace platform
