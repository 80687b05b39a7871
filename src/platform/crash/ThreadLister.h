#pragma once

#include <cstdint>

namespace platform {

// Lists the threads of the running process (the stand-in for a thread snapshot).
// Implementations neither allocate nor lock: they run while other threads are stopped.
class ThreadLister {
public:
    virtual ~ThreadLister() = default;

    // Writes the ids of the process's threads into ids, at most capacity of them, and returns
    // how many it wrote; -1 (errno set) when the threads cannot be listed.
    virtual int listThreads(std::uint32_t* ids, int capacity) = 0;
};

}  // namespace platform
