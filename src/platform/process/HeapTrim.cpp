#include "platform/process/HeapTrim.h"

#include <malloc.h>
#include <sys/resource.h>

namespace platform {

void releaseFreeHeapPages()
{
    // 0: keep no extra room at the top of the heap; every arena is trimmed.
    malloc_trim(0);
}

void fitHeapToAddressLimit(int arenas)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return;
    mallopt(M_ARENA_MAX, arenas);
}

}  // namespace platform
