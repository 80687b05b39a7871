#include "platform/process/PrivateFolder.h"

#include "platform/process/MissingFolders.h"

#include <sys/stat.h>

#include <cerrno>

namespace PrivateFolder {

namespace {

constexpr mode_t kOthersBits = 077;
constexpr mode_t kPermissionBits = 07777;

}  // namespace

Result make(const std::string& path)
{
    Result result;
    if (path.empty()) {
        result.error = ENOENT;
        return result;
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        result.error = makeMissingFolders(path, kMode);
        if (result.error == 0 && ::stat(path.c_str(), &status) != 0)
            result.error = errno;
        if (result.error == 0 && !S_ISDIR(status.st_mode))
            result.error = ENOTDIR;
        return result;
    }
    if (!S_ISDIR(status.st_mode)) {
        result.error = ENOTDIR;
        return result;
    }
    if ((status.st_mode & kOthersBits) == 0)
        return result;
    result.previousMode = status.st_mode & kPermissionBits;
    if (::chmod(path.c_str(), kMode) == 0)
        result.tightened = true;
    else
        result.tightenError = errno;
    return result;
}

}  // namespace PrivateFolder
