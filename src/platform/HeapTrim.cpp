#include "platform/HeapTrim.h"

#include <malloc.h>

namespace platform {

void releaseFreeHeapPages()
{
    // 0: keep no extra room at the top of the heap; every arena is trimmed.
    malloc_trim(0);
}

}  // namespace platform
