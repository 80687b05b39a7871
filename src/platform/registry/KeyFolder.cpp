#include "platform/registry/KeyFolder.h"

#include "platform/process/MissingFolders.h"

#include "platform/registry/ErrnoStatus.h"
#include "platform/registry/StoreNames.h"
#include "platform/registry/StoreRoot.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Registry::KeyFolder {

namespace {

// Constant-initialised (constexpr constructor): the registry has no dynamic
// initialisation, so it is safe during static initialisation.
std::atomic<unsigned> workingNameCounter{0};

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kSharedFolderMode = 0755;
constexpr mode_t kSharedFileMode = 0644;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// A writer still holding a key may add a file while its folder is removed.
constexpr int kRemoveAttempts = 5;

struct CloseListing {
    void operator()(DIR* listing) const { ::closedir(listing); }
};
using Listing = std::unique_ptr<DIR, CloseListing>;

// The names in a folder other than "." and "..". The folder is read through a descriptor
// of its own: a duplicate of the key's would share its position with every other listing
// of the same key, and threads listing one key at once would each miss entries.
std::vector<std::string> entries(int dirFd)
{
    std::vector<std::string> names;
    FileDescriptor own(::openat(dirFd, ".", kFolderFlags));
    if (!own.isValid())
        return names;
    Listing listing(::fdopendir(own.get()));
    if (!listing)
        return names;
    own.release();  // closed with the listing
    while (dirent* entry = ::readdir(listing.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    return names;
}

bool isOfType(int dirFd, const std::string& name, mode_t type)
{
    struct stat info {};
    return ::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           (info.st_mode & S_IFMT) == type;
}

bool isShared(int dirFd)
{
    struct stat info {};
    return ::fstat(dirFd, &info) == 0 && (info.st_mode & S_IROTH) != 0;
}

bool isValueFileName(const std::string& file)
{
    const std::size_t suffixLength = sizeof StoreNames::kValueSuffix - 1;
    // Leaves out the store's working entries (beginning with ".") and anything not a value.
    return file[0] != '.' && file.size() > suffixLength &&
           file.compare(file.size() - suffixLength, suffixLength, StoreNames::kValueSuffix) == 0;
}

}  // namespace

Status openHive(Hive hive, bool create, FileDescriptor& out)
{
    const std::string path = StoreRoot::hiveFolder(hive);
    if (path.empty())
        return ERROR_PATH_NOT_FOUND;
    FileDescriptor dir(::open(path.c_str(), kFolderFlags));
    if (!dir.isValid() && errno == ENOENT && create) {
        // A folder that cannot be made surfaces at the open that follows.
        makeMissingFolders(path,
                           hive == Hive::LocalMachine ? kSharedFolderMode : kPrivateFolderMode);
        dir.reset(::open(path.c_str(), kFolderFlags));
    }
    if (!dir.isValid())
        return errnoStatus(errno);
    out = std::move(dir);
    return ERROR_SUCCESS;
}

Status descend(FileDescriptor& dir, const std::vector<std::string>& folders, std::size_t count,
               bool create, bool* createdLast)
{
    bool created = false;
    for (std::size_t i = 0; i < count; ++i) {
        const char* name = folders[i].c_str();
        created = false;
        FileDescriptor next = openChild(dir.get(), name);
        if (!next.isValid() && errno == ENOENT && create) {
            const mode_t mode = isShared(dir.get()) ? kSharedFolderMode : kPrivateFolderMode;
            if (::mkdirat(dir.get(), name, mode) == 0)
                created = true;
            else if (errno != EEXIST)
                return errnoStatus(errno);
            next = openChild(dir.get(), name);
        }
        if (!next.isValid())
            return errnoStatus(errno);
        dir = std::move(next);
    }
    if (createdLast != nullptr)
        *createdLast = created;
    return ERROR_SUCCESS;
}

Status checkAccess(int dirFd, Access access)
{
    int mode = 0;
    if (access & (KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS))
        mode |= R_OK | X_OK;
    if (access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY))
        mode |= W_OK | X_OK;
    if (mode != 0 && ::faccessat(dirFd, ".", mode, AT_EACCESS) != 0)
        return errnoStatus(errno);
    return ERROR_SUCCESS;
}

FileDescriptor openChild(int parentFd, const char* name)
{
    return FileDescriptor(::openat(parentFd, name, kFolderFlags | O_NOFOLLOW));
}

mode_t newFileMode(int dirFd)
{
    return isShared(dirFd) ? kSharedFileMode : kPrivateFileMode;
}

bool isDeleted(int dirFd)
{
    struct stat info {};
    return ::fstat(dirFd, &info) == 0 && info.st_nlink == 0;
}

std::vector<std::string> valueFiles(int dirFd)
{
    std::vector<std::string> files;
    for (std::string& file : entries(dirFd)) {
        if (isValueFileName(file) && isOfType(dirFd, file, S_IFREG))
            files.push_back(std::move(file));
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool hasSubKeys(int dirFd)
{
    const std::vector<std::string> names = entries(dirFd);
    return std::any_of(names.begin(), names.end(), [dirFd](const std::string& name) {
        // The store's working entries begin with "."; a deleted key's folder is one.
        return name[0] != '.' && isOfType(dirFd, name, S_IFDIR);
    });
}

std::string workingName(const char* prefix)
{
    return std::string(prefix) + std::to_string(::getpid()) + "-" +
           std::to_string(workingNameCounter.fetch_add(1, std::memory_order_relaxed));
}

void removeTree(int parentFd, const char* name)
{
    for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
        const FileDescriptor dir = openChild(parentFd, name);
        if (!dir.isValid())
            return;
        for (const std::string& entry : entries(dir.get())) {
            if (isOfType(dir.get(), entry, S_IFDIR))
                removeTree(dir.get(), entry.c_str());
            else
                ::unlinkat(dir.get(), entry.c_str(), 0);
        }
        // A writer still holding the key may have added a file meanwhile: go round again.
        if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno != ENOTEMPTY)
            return;
    }
}

}  // namespace Registry::KeyFolder
