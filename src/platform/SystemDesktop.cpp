#include "platform/SystemDesktop.h"

#include "platform/X11Desktop.h"

std::shared_ptr<Desktop> makeSystemDesktop()
{
    return std::make_shared<X11Desktop>();
}
