#pragma once

#include "common/utils/ThreadWrapperImpl.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <string>
#include <type_traits>

namespace nsUtils {

// The callable a boost::thread runs: any functor without arguments plus a thread
// name, behind a shared implementation. Copies share it; it goes with the last copy.
//
//   boost::thread comm(nsUtils::ThreadWrapper(boost::bind(&io_context::run, &io), "Comm thread"));
class ThreadWrapper {
public:
    template <typename F>
    ThreadWrapper(const F& functor, const std::string& name)
        : impl(boost::make_shared<ThreadWrapperImpl<std::decay_t<F>>>(functor, name))
    {
    }

    void operator()() const;

    // The shared implementation (copies of one wrapper hold the same one).
    const boost::shared_ptr<ThreadWrapperImplBase>& implementation() const { return impl; }

private:
    boost::shared_ptr<ThreadWrapperImplBase> impl;
};

}  // namespace nsUtils
