#pragma once

#include "platform/Desktop.h"

#include <memory>

// The desktop of the system the program runs on. The one place that chooses the
// platform's implementation; everything else sees the Desktop interface only.
std::shared_ptr<Desktop> makeSystemDesktop();
