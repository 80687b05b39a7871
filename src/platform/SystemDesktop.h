#pragma once

#include "platform/Desktop.h"
#include "platform/RootGrabAhead.h"

#include <memory>

// The desktop of the system the program runs on. The one place that chooses the
// platform's implementation; everything else sees the Desktop interface only. A grab
// started ahead is the desktop's first image.
std::shared_ptr<Desktop> makeSystemDesktop(std::unique_ptr<RootGrabAhead> ahead = nullptr);
