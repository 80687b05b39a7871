#include "platform/process/InstanceLock.h"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const char kFallbackParent[] = "/tmp";
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kLockFileMode = 0600;

// The host and display number of the name: local displays (no host, or "unix") as
// ":number"; a name xcb cannot read stays as it is.
std::string displayKey(const std::string& displayName)
{
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(displayName.empty() ? nullptr : displayName.c_str(), &host, &display,
                          nullptr) == 0)
        return displayName;
    const std::unique_ptr<char, decltype(&std::free)> owned(host, &std::free);
    const std::string hostName = host && std::strcmp(host, "unix") != 0 ? host : "";
    return hostName + ":" + std::to_string(display);
}

// The key as a part of a file name: letters, digits, '.' and '-' stay, every other byte
// is written as %XX.
std::string fileNamePart(const std::string& key)
{
    std::string part;
    for (const unsigned char c : key) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '-') {
            part.push_back(static_cast<char>(c));
            continue;
        }
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        part += escaped;
    }
    return part;
}

// A folder of this user's that nobody else can write to (so nobody else can put a file of
// theirs where the lock is looked for).
bool isPrivateFolder(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::getuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The folder for the lock file; empty when none can be had (problem says why).
std::string lockFolder(const std::string& programName, std::string* problem)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && isPrivateFolder(runtime))
        return runtime;
    const std::string fallback =
        std::string(kFallbackParent) + "/" + programName + "-" + std::to_string(::getuid());
    if (::mkdir(fallback.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
        *problem = "cannot make " + fallback + ": " + std::strerror(errno);
        return {};
    }
    if (!isPrivateFolder(fallback)) {
        *problem = fallback + " is not a folder of this user's that only this user can write to";
        return {};
    }
    return fallback;
}

}  // namespace

InstanceLock::InstanceLock(const std::string& programName, const std::string& displayName)
    : m_display(displayKey(displayName))
{
    const std::string folder = lockFolder(programName, &m_problem);
    if (folder.empty())
        return;
    m_path = folder + "/" + programName + "-" + fileNamePart(m_display) + ".lock";
    m_file = FileDescriptor(
        ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kLockFileMode));
    if (!m_file.isValid()) {
        m_problem = "cannot open " + m_path + ": " + std::strerror(errno);
        return;
    }
    int locked;
    do {
        locked = ::flock(m_file.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        m_state = State::Held;
        return;
    }
    if (errno == EWOULDBLOCK) {
        m_state = State::HeldElsewhere;
    } else {
        m_problem = "cannot lock " + m_path + ": " + std::strerror(errno);
    }
    m_file.reset();
}

void InstanceLock::release()
{
    m_file.reset();
}
