#include "platform/process/HomeFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

// The password database's entry is read into a buffer grown up to this size.
constexpr std::size_t kMostEntryBytes = 1u << 20;
constexpr std::size_t kDefaultEntryBytes = 16384;

bool isAbsolute(const char* path)
{
    return path != nullptr && path[0] == '/';
}

}  // namespace

std::string passwordDatabaseHome()
{
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : kDefaultEntryBytes);
    passwd entry{};
    passwd* result = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE &&
           buffer.size() < kMostEntryBytes)
        buffer.resize(buffer.size() * 2);
    if (result == nullptr || !isAbsolute(result->pw_dir))
        return {};
    return result->pw_dir;
}

HomeFolder findHomeFolder()
{
    for (const char* name : {"USERPROFILE", "HOME"}) {
        const char* value = std::getenv(name);
        if (isAbsolute(value))
            return {value, true};
    }
    std::string fromDatabase = passwordDatabaseHome();
    if (fromDatabase.empty())
        return {"/", false};
    return {std::move(fromDatabase), false};
}

std::string configHomeFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (isAbsolute(config))
        return withoutTrailingSlashes(config);
    const char* home = std::getenv("HOME");
    const std::string homeFolder =
        withoutTrailingSlashes(isAbsolute(home) ? std::string(home) : passwordDatabaseHome());
    if (homeFolder.empty())
        return {};
    return (homeFolder == "/" ? std::string() : homeFolder) + "/.config";
}

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}
