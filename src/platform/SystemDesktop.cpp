/*
 * Builds an X11Desktop and moves the caller's early grab into it.
 */
#include "platform/SystemDesktop.h"

#include "platform/X11Desktop.h"

#include <utility>

std::shared_ptr<Desktop> makeSystemDesktop(std::unique_ptr<RootGrabAhead> ahead)
{
    return std::make_shared<X11Desktop>(std::move(ahead));
}
