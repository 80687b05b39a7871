#pragma once

#include "common/utils/ThreadWrapperImplBase.h"

#include <string>
#include <utility>

namespace nsUtils {

// Holds a copy of the functor a thread runs and the thread's name.
template <typename F>
class ThreadWrapperImpl : public ThreadWrapperImplBase {
public:
    ThreadWrapperImpl(const F& functor, const std::string& name)
        : functor(functor), threadName(name)
    {
    }

    // Runs the functor once on the calling thread (the new one) under the thread's name;
    // its result is discarded and an exception passes through.
    void run() override
    {
        nameCurrentThread(threadName);
        functor();
    }

    const std::string& name() const { return threadName; }

private:
    F functor;
    std::string threadName;
};

}  // namespace nsUtils
