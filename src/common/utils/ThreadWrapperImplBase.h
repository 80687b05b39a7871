#pragma once

#include <string>

namespace nsUtils {

// The type-erased part of a ThreadWrapper: what the new thread runs.
class ThreadWrapperImplBase {
public:
    virtual ~ThreadWrapperImplBase();
    virtual void run() = 0;

protected:
    // Names the calling thread for debuggers and ps/top (Linux keeps 15 bytes of it).
    static void nameCurrentThread(const std::string& name);
};

// The name the operating system keeps for a thread name: at most 15 bytes, cut
// before a UTF-8 continuation byte so that no character is split.
std::string osThreadName(const std::string& name);

}  // namespace nsUtils
