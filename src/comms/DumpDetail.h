#pragma once

// The payload of the system-state dump request (message 400): how much the hub asks for.
// Travels as one 4-byte field.

#include <cstdint>

namespace Basin {

enum DumpDetail : std::int32_t {
    kDumpSilent = 0,
    kDumpBrief = 1,
    kDumpFull = 2,
};

}  // namespace Basin

static_assert(sizeof(Basin::DumpDetail) == 4, "message 400 carries a 4-byte value");
