#include "platform/process/OriginalEnvironment.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

extern char** environ;

namespace OriginalEnvironment {

namespace {

// The user's values of the variables changed for the start-up; nothing: it was not set.
struct Remembered {
    std::mutex lock;
    std::map<std::string, std::optional<std::string>> values;
};

Remembered& remembered()
{
    static Remembered record;
    return record;
}

std::string nameOf(const char* entry)
{
    const char* equals = std::strchr(entry, '=');
    return equals == nullptr ? std::string(entry) : std::string(entry, equals);
}

}  // namespace

void remember(const char* name)
{
    Remembered& record = remembered();
    const std::lock_guard<std::mutex> guard(record.lock);
    if (record.values.count(name) != 0)
        return;
    const char* value = std::getenv(name);
    record.values.emplace(name,
                          value == nullptr ? std::nullopt : std::optional<std::string>(value));
}

Block::Block()
{
    Remembered& record = remembered();
    const std::lock_guard<std::mutex> guard(record.lock);
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (record.values.count(nameOf(*entry)) == 0)
            m_entries.emplace_back(*entry);
    }
    for (const auto& [name, value] : record.values) {
        if (value)
            m_entries.push_back(name + "=" + *value);
    }
    m_pointers.reserve(m_entries.size() + 1);
    for (std::string& entry : m_entries)
        m_pointers.push_back(entry.data());
    m_pointers.push_back(nullptr);
}

}  // namespace OriginalEnvironment
