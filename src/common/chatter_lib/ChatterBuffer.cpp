/*
 * Each function looks up the library object afresh and forwards to its ring, so once the library
 * object goes down between two calls, the later ones get -1 or do nothing.
 */
#include "common/chatter_lib/ChatterBuffer.h"

#include "common/chatter_lib/ChatterLibInitializer.h"
#include "common/chatter_lib/CircularBuffer.h"

namespace {

// The library's ring without touching its reference count (no atomics beyond the flag's load).
CircularBuffer* libraryRing()
{
    ChatterLib::ChatterLibInitializer* library = ChatterLib::ChatterLibInitializer::global();
    return library ? library->GetCircularBufferRaw() : nullptr;
}

}  // namespace

void chatter_lock_buffer(const cbd*& slots, int& count, int& oldest)
{
    // Set before the lookup, so that without a ring the caller's loop runs zero times instead of
    // using leftover values.
    slots = nullptr;
    count = 0;
    oldest = -1;
    if (CircularBuffer* ring = libraryRing())
        ring->lock_snapshot(slots, count, oldest);
}

int chatter_next_index(int index)
{
    CircularBuffer* ring = libraryRing();
    return ring ? ring->next_index(index) : -1;
}

int chatter_prev_index(int index)
{
    CircularBuffer* ring = libraryRing();
    return ring ? ring->prev_index(index) : -1;
}

void chatter_unlock_buffer()
{
    if (CircularBuffer* ring = libraryRing())
        ring->unlock_snapshot();
}
