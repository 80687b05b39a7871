#include "platform/x11/FontConfigAhead.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

FontConfigAhead::FontConfigAhead()
{
    try {
        m_thread = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread to spare: Qt loads the configuration itself when it needs it.
    }
}

FontConfigAhead::~FontConfigAhead()
{
    if (m_thread.joinable())
        m_thread.join();
}
