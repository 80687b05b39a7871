/*
 * Overrides one environment variable and remembers whether it was set, so that an empty value and
 * a missing one are told apart on return.
 */
#include "support/ScopedEnv.h"

#include <cstdlib>

namespace tqtest {

ScopedEnv::ScopedEnv(const std::string& name, const std::optional<std::string>& value)
    : m_name(name)
{
    // The text is copied, because the pointer from getenv may not survive the setenv below.
    if (const char* previous = std::getenv(name.c_str()))
        m_previous = previous;
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (m_previous)
        ::setenv(m_name.c_str(), m_previous->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

}  // namespace tqtest
