#pragma once

#include "platform/crash/ThreadLister.h"

#include <cstddef>

namespace platform {

// The threads of the process from /proc/self/task, read with getdents64 into a buffer owned
// by the object (no opendir: it allocates).
class ProcTaskLister : public ThreadLister {
public:
    int listThreads(std::uint32_t* ids, int capacity) override;

private:
    static constexpr std::size_t kDirectoryBufferSize = 16 * 1024;
    alignas(8) char directoryBuffer[kDirectoryBufferSize];
};

}  // namespace platform
