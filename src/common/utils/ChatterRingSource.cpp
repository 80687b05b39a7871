/*
 * Passes the crash report's ring calls straight to the logging library's functions, adding no
 * check, state or lock of its own.
 */
#include "common/utils/ChatterRingSource.h"

#include "common/chatter_lib/ChatterBuffer.h"

namespace utils {

void ChatterRingSource::lockSnapshot(const cbd*& slots, int& count, int& oldest)
{
    chatter_lock_buffer(slots, count, oldest);
}

int ChatterRingSource::nextIndex(int index)
{
    return chatter_next_index(index);
}

void ChatterRingSource::unlockSnapshot()
{
    chatter_unlock_buffer();
}

}  // namespace utils
