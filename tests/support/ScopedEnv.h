#pragma once

#include <optional>
#include <string>

namespace tqtest {

// Sets (or, given no value, removes) one environment variable for the life of the
// object and then puts back what was there before.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

}  // namespace tqtest
