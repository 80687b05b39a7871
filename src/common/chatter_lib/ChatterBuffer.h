#pragma once

#include "common/chatter_lib/CircularBufferImpl.h"

// Procedural access to the logging library's ring for the crash reporter: a lock-free snapshot
// (see CircularBufferImpl::lock_snapshot). Without a library ring (before its construction,
// after its destruction) the snapshot is empty, the index functions give -1 and the unlock does
// nothing. No allocation, no lock, so the crash reporter may call them from a signal handler.
void chatter_lock_buffer(const cbd*& slots, int& count, int& oldest);
int chatter_next_index(int index);
int chatter_prev_index(int index);
void chatter_unlock_buffer();
