/*
 * Starts FcInit() on a separate thread at construction and joins it at destruction.
 */
#include "platform/FontConfigAhead.h"

#include <fontconfig/fontconfig.h>

FontConfigAhead::FontConfigAhead() : m_thread([] { FcInit(); }) {}

FontConfigAhead::~FontConfigAhead()
{
    if (m_thread.joinable())
        m_thread.join();
}
