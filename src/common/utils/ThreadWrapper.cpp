#include "common/utils/ThreadWrapper.h"

namespace nsUtils {

void ThreadWrapper::operator()() const { impl->run(); }

}  // namespace nsUtils
