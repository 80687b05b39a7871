#pragma once

#include "common/chatter_lib/CircularBufferImpl.h"

namespace ChatterLib {

// A finished line's ring side, made before the logging library's output lock is taken
// (TQLogStream::prepare): the ring entry (or, encrypted, the entry and the empty entry of
// its line break) as the ring side would make it. After the write the entries hold what
// dropped out of the ring, to be freed by the writing thread outside the lock.
struct PreparedLine {
    bool ready = false;
    bool encrypted = false;
    cbd entry;
    cbd lineBreak;
};

}  // namespace ChatterLib
