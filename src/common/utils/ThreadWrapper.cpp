#include "common/utils/ThreadWrapper.h"

#include "common/utils/SignalHandler.h"

namespace nsUtils {

void ThreadWrapper::operator()() const
{
    // Every thread of ours gets an alternate signal stack, so that even a stack
    // overflow in it ends in a crash report.
    utils::SignalHandler::prepareCurrentThread();
    impl->run();
}

}  // namespace nsUtils
