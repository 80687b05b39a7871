#pragma once

#include <cstdint>

namespace ChatterLib {

// How the ring side of the log streams treats each line.
enum EncryptMode : std::int32_t {
    // Encrypt unless "system_log_enable" was on at start-up.
    DefaultEncrypted = 0,
    EncryptAll = 1,
    EncryptNone = 2,
};

}  // namespace ChatterLib
