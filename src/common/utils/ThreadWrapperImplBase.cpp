#include "common/utils/ThreadWrapperImplBase.h"

#include <pthread.h>

namespace nsUtils {

namespace {
// pthread_setname_np takes at most 16 bytes including the terminating NUL.
constexpr std::size_t kOsThreadNameBytes = 15;
}  // namespace

ThreadWrapperImplBase::~ThreadWrapperImplBase() = default;

void ThreadWrapperImplBase::nameCurrentThread(const std::string& name)
{
    if (name.empty())
        return;
    // Only a debugging aid: a failure leaves the inherited name.
    pthread_setname_np(pthread_self(), osThreadName(name).c_str());
}

std::string osThreadName(const std::string& name)
{
    const std::string cut = name.substr(0, name.find('\0'));
    if (cut.size() <= kOsThreadNameBytes)
        return cut;
    std::size_t end = kOsThreadNameBytes;
    while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80)
        --end;
    return cut.substr(0, end);
}

}  // namespace nsUtils
