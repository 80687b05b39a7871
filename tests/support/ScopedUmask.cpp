/*
 * umask returns the mask it replaces, which the destructor sets again.
 */
#include "support/ScopedUmask.h"

#include <sys/stat.h>

namespace tqtest {

ScopedUmask::ScopedUmask(mode_t mask) : m_previous(::umask(mask)) {}

ScopedUmask::~ScopedUmask()
{
    ::umask(m_previous);
}

}  // namespace tqtest
