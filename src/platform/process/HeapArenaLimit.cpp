#include "platform/process/HeapArenaLimit.h"

#include <malloc.h>
#include <sys/resource.h>

namespace platform {

void fitHeapToAddressLimit(int arenas)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return;
    mallopt(M_ARENA_MAX, arenas);
}

}  // namespace platform
