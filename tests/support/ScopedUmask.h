#pragma once

#include <sys/types.h>

namespace tqtest {

// Sets the process's umask for the life of the object and then puts back the one that
// was there before.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_previous;
};

}  // namespace tqtest
