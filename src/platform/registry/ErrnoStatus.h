#pragma once

#include "platform/registry/Registry.h"

namespace Registry {

// The Windows error number a failed system call's errno stands for.
Status errnoStatus(int error);

}  // namespace Registry
