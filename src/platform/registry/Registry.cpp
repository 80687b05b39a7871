#include "platform/registry/Registry.h"

#include "platform/process/HomeFolder.h"

#include <QChar>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Registry {

// The one place that reaches into a Key.
struct KeyAccess {
    static int fd(const Key& key) { return key.fd; }
    static void adopt(Key& key, int fd, Access access)
    {
        key.close();
        key.fd = fd;
        key.rights = access;
    }
};

namespace {

// Constant-initialised (constexpr constructor): this module has no dynamic initialisation.
std::atomic<unsigned> workingNameCounter{0};

constexpr char kStoreFolder[] = "brindle-registry";
constexpr char kMachineRootFolder[] = "/etc/brindle-registry";
constexpr char kMachineRootVariable[] = "TQ_MACHINE_REGISTRY";
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kSharedFolderMode = 0755;
constexpr mode_t kSharedFileMode = 0644;
constexpr unsigned char kMagic[8] = {'B', 'R', 'R', 'E', 'G', 'V', '1', '\n'};
constexpr std::size_t kHeaderSize = 20;
constexpr std::size_t kMaxFileName = 255;
constexpr char kValueSuffix[] = ".val";
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

class Fd {
public:
    explicit Fd(int fd = -1) noexcept : fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const noexcept { return fd; }
    explicit operator bool() const noexcept { return fd >= 0; }
    int release() noexcept
    {
        int old = fd;
        fd = -1;
        return old;
    }
    void reset(int next = -1) noexcept
    {
        if (fd >= 0)
            ::close(fd);
        fd = next;
    }

private:
    int fd;
};

Status fromErrno(int error)
{
    switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP:  // a symbolic link where the store keeps a folder or a file
        return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG:
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_REGISTRY_IO_FAILED;
    }
}

bool isPlainUnit(char16_t unit)
{
    return (unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9') || unit == u'_' ||
           unit == u'-';
}

void appendEscaped(std::string& out, char16_t unit)
{
    if (isPlainUnit(unit)) {
        out.push_back(static_cast<char>(unit));
        return;
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    out.push_back('%');
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(hex[(unit >> shift) & 0xF]);
}

bool isHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The escaped form of a case-folded name (see the header).
std::string escapeFolded(std::u16string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        char32_t point = name[i];
        if (isHighSurrogate(point) && i + 1 < name.size() && isLowSurrogate(name[i + 1])) {
            point = 0x10000 + ((point - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            ++i;
        }
        const bool lone = point >= 0xD800 && point <= 0xDFFF;
        const char32_t folded = lone ? point : QChar::toCaseFolded(point);
        if (folded >= 0x10000) {
            const char32_t v = folded - 0x10000;
            appendEscaped(out, static_cast<char16_t>(0xD800 + (v >> 10)));
            appendEscaped(out, static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            appendEscaped(out, static_cast<char16_t>(folded));
        }
    }
    return out;
}

bool isDotName(std::u16string_view name)
{
    return name == u"." || name == u"..";
}

Status valueFileName(std::u16string_view name, std::string& file)
{
    if (name.find(u'\0') != std::u16string_view::npos || isDotName(name))
        return ERROR_INVALID_PARAMETER;
    file = name.empty() ? std::string("@") : escapeFolded(name);
    file += kValueSuffix;
    if (file.size() > kMaxFileName)
        return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

// Splits a key path into escaped folder names.
Status keyFolders(std::u16string_view subKey, std::vector<std::string>& folders)
{
    folders.clear();
    if (subKey.empty())
        return ERROR_SUCCESS;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = subKey.find(u'\\', start);
        const std::u16string_view part = subKey.substr(
            start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
        if (part.empty() || isDotName(part) || part.find(u'/') != std::u16string_view::npos ||
            part.find(u'\0') != std::u16string_view::npos)
            return ERROR_INVALID_PARAMETER;
        std::string folder = escapeFolded(part);
        if (folder.size() > kMaxFileName)
            return ERROR_INVALID_PARAMETER;
        folders.push_back(std::move(folder));
        if (end == std::u16string_view::npos)
            return ERROR_SUCCESS;
        start = end + 1;
    }
}

const char* hiveFolder(Hive hive)
{
    return hive == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string userRoot()
{
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string homeFolder =
            (home != nullptr && home[0] == '/') ? std::string(home) : passwordDatabaseHome();
        if (homeFolder.empty() || homeFolder[0] != '/')
            return {};
        homeFolder = withoutTrailingSlashes(homeFolder);
        base = homeFolder == "/" ? std::string("/.config") : homeFolder + "/.config";
    }
    base = withoutTrailingSlashes(base);
    return (base == "/" ? std::string() : base) + "/" + kStoreFolder;
}

// The machine-wide store: one system folder for every user, moved by the environment
// variable only where a test or a staged installation asks for it.
std::string machineRoot()
{
    const char* moved = std::getenv(kMachineRootVariable);
    if (moved != nullptr && moved[0] == '/')
        return withoutTrailingSlashes(moved);
    return kMachineRootFolder;
}

std::string computeRoot(Hive hive)
{
    return hive == Hive::LocalMachine ? machineRoot() : userRoot();
}

// Who may read what is made in a folder: everybody where the folder is readable by
// everybody (the machine-wide store), else only the owner (a user's store).
bool sharedFolder(int dirFd)
{
    struct stat info {};
    return ::fstat(dirFd, &info) == 0 && (info.st_mode & S_IROTH) != 0;
}

// mkdir -p for the folders that are missing.
void makeFolders(const std::string& path, mode_t mode)
{
    for (std::size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
        const std::string prefix = path.substr(0, pos);
        ::mkdir(prefix.c_str(), mode);  // EEXIST and the like surface at the open that follows
        if (pos == std::string::npos)
            return;
    }
}

Status openHive(Hive hive, bool create, Fd& out)
{
    const std::string root = computeRoot(hive);
    if (root.empty())
        return ERROR_PATH_NOT_FOUND;
    const std::string path = root + "/" + hiveFolder(hive);
    int fd = ::open(path.c_str(), kDirFlags);
    if (fd < 0 && errno == ENOENT && create) {
        makeFolders(path, hive == Hive::LocalMachine ? kSharedFolderMode : kPrivateFolderMode);
        fd = ::open(path.c_str(), kDirFlags);
    }
    if (fd < 0)
        return fromErrno(errno);
    out.reset(fd);
    return ERROR_SUCCESS;
}

// Descends from `dir` through `count` folders, creating missing ones when asked.
Status descend(Fd& dir, const std::vector<std::string>& folders, std::size_t count, bool create,
               bool* createdLast)
{
    bool created = false;
    for (std::size_t i = 0; i < count; ++i) {
        const char* name = folders[i].c_str();
        created = false;
        int fd = ::openat(dir.get(), name, kDirFlags | O_NOFOLLOW);
        if (fd < 0 && errno == ENOENT && create) {
            if (::mkdirat(dir.get(), name,
                          sharedFolder(dir.get()) ? kSharedFolderMode : kPrivateFolderMode) == 0)
                created = true;
            else if (errno != EEXIST)
                return fromErrno(errno);
            fd = ::openat(dir.get(), name, kDirFlags | O_NOFOLLOW);
        }
        if (fd < 0)
            return fromErrno(errno);
        dir.reset(fd);
    }
    if (createdLast != nullptr)
        *createdLast = created;
    return ERROR_SUCCESS;
}

Status checkAccess(int fd, Access access)
{
    int mode = 0;
    if (access & (KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS))
        mode |= R_OK | X_OK;
    if (access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY))
        mode |= W_OK | X_OK;
    if (mode != 0 && ::faccessat(fd, ".", mode, AT_EACCESS) != 0)
        return fromErrno(errno);
    return ERROR_SUCCESS;
}

Status openOrCreate(Hive hive, std::u16string_view subKey, Access access, Key& key, bool create,
                    bool* created)
{
    key.close();
    std::vector<std::string> folders;
    Status status = keyFolders(subKey, folders);
    if (status != ERROR_SUCCESS)
        return status;
    Fd dir;
    // The hive itself always exists, as in the registry: opening it makes its folder.
    status = openHive(hive, create || folders.empty(), dir);
    if (status != ERROR_SUCCESS)
        return status;
    status = descend(dir, folders, folders.size(), create, created);
    if (status != ERROR_SUCCESS)
        return status;
    status = checkAccess(dir.get(), access);
    if (status != ERROR_SUCCESS)
        return status;
    KeyAccess::adopt(key, dir.release(), access);
    return ERROR_SUCCESS;
}

Status readAll(int fd, std::vector<unsigned char>& content)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return fromErrno(errno);
    if (!S_ISREG(info.st_mode))
        return ERROR_REGISTRY_CORRUPT;
    content.clear();
    content.reserve(static_cast<std::size_t>(info.st_size) + 1);
    unsigned char chunk[65536];
    while (true) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fromErrno(errno);
        if (got == 0)
            return ERROR_SUCCESS;
        content.insert(content.end(), chunk, chunk + got);
    }
}

Status writeAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return fromErrno(errno);
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return ERROR_SUCCESS;
}

std::uint32_t readLe32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void appendLe32(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}

struct ValueFile {
    std::vector<unsigned char> content;
    ValueType type = REG_NONE;
    std::size_t nameBytes = 0;
    std::size_t dataBytes = 0;

    const unsigned char* data() const { return content.data() + kHeaderSize + nameBytes; }
    std::u16string name() const
    {
        std::u16string out;
        for (std::size_t i = 0; i + 1 < nameBytes; i += 2)
            out.push_back(static_cast<char16_t>(content[kHeaderSize + i] |
                                                content[kHeaderSize + i + 1] << 8));
        return out;
    }
};

Status readValueFile(int dirFd, const std::string& file, ValueFile& value)
{
    Fd fd(::openat(dirFd, file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return fromErrno(errno);
    Status status = readAll(fd.get(), value.content);
    if (status != ERROR_SUCCESS)
        return status;
    const std::vector<unsigned char>& c = value.content;
    if (c.size() < kHeaderSize || std::memcmp(c.data(), kMagic, sizeof kMagic) != 0)
        return ERROR_REGISTRY_CORRUPT;
    value.type = readLe32(c.data() + 8);
    value.nameBytes = readLe32(c.data() + 12);
    value.dataBytes = readLe32(c.data() + 16);
    if (value.nameBytes % 2 != 0 || c.size() != kHeaderSize + value.nameBytes + value.dataBytes)
        return ERROR_REGISTRY_CORRUPT;
    return ERROR_SUCCESS;
}

std::string workingName(const char* prefix)
{
    return std::string(prefix) + std::to_string(::getpid()) + "-" +
           std::to_string(workingNameCounter.fetch_add(1, std::memory_order_relaxed));
}

bool folderDeleted(int dirFd)
{
    struct stat info {};
    return ::fstat(dirFd, &info) == 0 && info.st_nlink == 0;
}

Status writeValueFile(int dirFd, const std::string& file, const std::vector<unsigned char>& content)
{
    std::string temp;
    Fd fd;
    for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
        temp = workingName(".tmp-");
        fd.reset(::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          sharedFolder(dirFd) ? kSharedFileMode : kPrivateFileMode));
        if (!fd && errno != EEXIST)
            return errno == ENOENT ? ERROR_KEY_DELETED : fromErrno(errno);
    }
    if (!fd)
        return ERROR_REGISTRY_IO_FAILED;
    Status status = writeAll(fd.get(), content.data(), content.size());
    if (status == ERROR_SUCCESS && ::fsync(fd.get()) != 0)
        status = fromErrno(errno);
    if (::close(fd.release()) != 0 && status == ERROR_SUCCESS)
        status = fromErrno(errno);
    if (status == ERROR_SUCCESS && ::renameat(dirFd, temp.c_str(), dirFd, file.c_str()) != 0)
        status = errno == ENOENT ? ERROR_KEY_DELETED : fromErrno(errno);
    if (status != ERROR_SUCCESS) {
        ::unlinkat(dirFd, temp.c_str(), 0);
        return status;
    }
    ::fsync(dirFd);  // makes the rename itself durable
    return folderDeleted(dirFd) ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

// The value files of a key's folder, sorted by file name.
std::vector<std::string> valueFiles(int dirFd)
{
    std::vector<std::string> files;
    const int copy = ::dup(dirFd);
    if (copy < 0)
        return files;
    DIR* listing = ::fdopendir(copy);
    if (listing == nullptr) {
        ::close(copy);
        return files;
    }
    ::rewinddir(listing);
    const std::size_t suffixLength = sizeof kValueSuffix - 1;
    while (dirent* entry = ::readdir(listing)) {
        const std::string file = entry->d_name;
        if (file[0] == '.' || file.size() <= suffixLength ||
            file.compare(file.size() - suffixLength, suffixLength, kValueSuffix) != 0)
            continue;  // ".", "..", the store's working entries, anything not a value
        struct stat info {};
        if (::fstatat(dirFd, file.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode))
            files.push_back(file);
    }
    ::closedir(listing);
    std::sort(files.begin(), files.end());
    return files;
}

bool hasSubKeys(int dirFd)
{
    const int copy = ::dup(dirFd);
    if (copy < 0)
        return false;
    DIR* listing = ::fdopendir(copy);
    if (listing == nullptr) {
        ::close(copy);
        return false;
    }
    bool found = false;
    while (dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.')
            continue;  // ".", "..", and the store's working entries
        struct stat info {};
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(info.st_mode)) {
            found = true;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

void removeTree(int parentFd, const char* name)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        Fd dir(::openat(parentFd, name, kDirFlags | O_NOFOLLOW));
        if (!dir)
            return;
        const int copy = ::dup(dir.get());
        DIR* listing = copy < 0 ? nullptr : ::fdopendir(copy);
        if (listing == nullptr) {
            if (copy >= 0)
                ::close(copy);
            return;
        }
        std::vector<std::string> entries;
        while (dirent* entry = ::readdir(listing)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                entries.emplace_back(entry->d_name);
        }
        ::closedir(listing);
        for (const std::string& entry : entries) {
            struct stat info {};
            if (::fstatat(dir.get(), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(info.st_mode))
                removeTree(dir.get(), entry.c_str());
            else
                ::unlinkat(dir.get(), entry.c_str(), 0);
        }
        // A writer still holding the key may have added a file meanwhile: go round again.
        if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno != ENOTEMPTY)
            return;
    }
}

char16_t asciiUpper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? c - u'a' + u'A' : c;
}

bool equalsAsciiNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiUpper(a[i]) != asciiUpper(b[i]))
            return false;
    }
    return true;
}

}  // namespace

Key::Key(Key&& other) noexcept : fd(other.fd), rights(other.rights)
{
    other.fd = -1;
    other.rights = 0;
}

Key& Key::operator=(Key&& other) noexcept
{
    if (this != &other) {
        close();
        fd = other.fd;
        rights = other.rights;
        other.fd = -1;
        other.rights = 0;
    }
    return *this;
}

Key::~Key()
{
    close();
}

Status Key::close() noexcept
{
    if (fd < 0)
        return ERROR_INVALID_HANDLE;
    ::close(fd);
    fd = -1;
    rights = 0;
    return ERROR_SUCCESS;
}

Status openKey(Hive hive, std::u16string_view subKey, Access access, Key& key)
{
    try {
        return openOrCreate(hive, subKey, access, key, false, nullptr);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

Status createKey(Hive hive, std::u16string_view subKey, Access access, Key& key, bool* created)
{
    try {
        return openOrCreate(hive, subKey, access, key, true, created);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

// Reads the named value's file in an open key; throws std::bad_alloc like the reader.
static Status loadValueFile(const Key& key, std::u16string_view name, ValueFile& value)
{
    std::string file;
    const Status status = valueFileName(name, file);
    if (status != ERROR_SUCCESS)
        return status;
    return readValueFile(KeyAccess::fd(key), file, value);
}

Status queryValue(const Key& key, std::u16string_view name, ValueType* type, void* data,
                  std::uint32_t* size)
{
    if (!key.isOpen())
        return ERROR_INVALID_HANDLE;
    if (!(key.access() & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    if (data != nullptr && size == nullptr)
        return ERROR_INVALID_PARAMETER;
    try {
        ValueFile value;
        const Status status = loadValueFile(key, name, value);
        if (status != ERROR_SUCCESS)
            return status;
        if (type != nullptr)
            *type = value.type;
        if (size == nullptr)
            return ERROR_SUCCESS;
        const auto needed = static_cast<std::uint32_t>(value.dataBytes);
        if (data != nullptr && *size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        if (data != nullptr && needed > 0)
            std::memcpy(data, value.data(), needed);
        *size = needed;
        return ERROR_SUCCESS;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

Status enumValue(const Key& key, std::uint32_t index, char16_t* name, std::uint32_t* nameLength,
                 ValueType* type, void* data, std::uint32_t* size)
{
    if (!key.isOpen())
        return ERROR_INVALID_HANDLE;
    if (!(key.access() & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    if (name == nullptr || nameLength == nullptr || (data != nullptr && size == nullptr))
        return ERROR_INVALID_PARAMETER;
    try {
        if (folderDeleted(KeyAccess::fd(key)))
            return ERROR_KEY_DELETED;
        const std::vector<std::string> files = valueFiles(KeyAccess::fd(key));
        if (index >= files.size())
            return ERROR_NO_MORE_ITEMS;
        ValueFile value;
        const Status status = readValueFile(KeyAccess::fd(key), files[index], value);
        if (status != ERROR_SUCCESS)
            return status;
        const std::u16string stored = value.name();
        const auto neededName = static_cast<std::uint32_t>(stored.size());
        const auto neededData = static_cast<std::uint32_t>(value.dataBytes);
        const bool nameFits = neededName < *nameLength;
        const bool dataFits = data == nullptr || size == nullptr || neededData <= *size;
        if (!nameFits || !dataFits) {
            *nameLength = neededName + 1;
            if (size != nullptr)
                *size = neededData;
            return ERROR_MORE_DATA;
        }
        std::copy(stored.begin(), stored.end(), name);
        name[neededName] = u'\0';
        *nameLength = neededName;
        if (type != nullptr)
            *type = value.type;
        if (data != nullptr && neededData > 0)
            std::memcpy(data, value.data(), neededData);
        if (size != nullptr)
            *size = neededData;
        return ERROR_SUCCESS;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

Status storedValueName(const Key& key, std::u16string_view name, std::u16string& stored)
{
    if (!key.isOpen())
        return ERROR_INVALID_HANDLE;
    if (!(key.access() & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    try {
        ValueFile value;
        const Status status = loadValueFile(key, name, value);
        if (status != ERROR_SUCCESS)
            return status;
        stored = value.name();
        return ERROR_SUCCESS;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

Status setValue(const Key& key, std::u16string_view name, ValueType type, const void* data,
                std::uint32_t size)
{
    if (!key.isOpen())
        return ERROR_INVALID_HANDLE;
    if (!(key.access() & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    if (data == nullptr && size != 0)
        return ERROR_INVALID_PARAMETER;
    try {
        std::string file;
        Status status = valueFileName(name, file);
        if (status != ERROR_SUCCESS)
            return status;
        const int dirFd = KeyAccess::fd(key);
        // The value keeps the case it was created with.
        std::u16string keptName(name);
        ValueFile existing;
        if (readValueFile(dirFd, file, existing) == ERROR_SUCCESS)
            keptName = existing.name();
        const std::size_t nameBytes = keptName.size() * 2;
        if (nameBytes > 0xFFFFFFFFu)
            return ERROR_INVALID_PARAMETER;
        std::vector<unsigned char> content;
        content.reserve(kHeaderSize + nameBytes + size);
        content.insert(content.end(), kMagic, kMagic + sizeof kMagic);
        appendLe32(content, type);
        appendLe32(content, static_cast<std::uint32_t>(nameBytes));
        appendLe32(content, size);
        for (char16_t unit : keptName) {
            content.push_back(static_cast<unsigned char>(unit & 0xFF));
            content.push_back(static_cast<unsigned char>(unit >> 8));
        }
        if (size > 0) {
            const auto* bytes = static_cast<const unsigned char*>(data);
            content.insert(content.end(), bytes, bytes + size);
        }
        return writeValueFile(dirFd, file, content);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

Status deleteValue(const Key& key, std::u16string_view name)
{
    if (!key.isOpen())
        return ERROR_INVALID_HANDLE;
    if (!(key.access() & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    try {
        std::string file;
        Status status = valueFileName(name, file);
        if (status != ERROR_SUCCESS)
            return status;
        if (::unlinkat(KeyAccess::fd(key), file.c_str(), 0) != 0)
            return fromErrno(errno);
        return ERROR_SUCCESS;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

Status deleteKey(Hive hive, std::u16string_view subKey)
{
    try {
        std::vector<std::string> folders;
        Status status = keyFolders(subKey, folders);
        if (status != ERROR_SUCCESS)
            return status;
        if (folders.empty())
            return ERROR_ACCESS_DENIED;  // a hive cannot be deleted
        Fd parent;
        status = openHive(hive, false, parent);
        if (status != ERROR_SUCCESS)
            return status;
        status = descend(parent, folders, folders.size() - 1, false, nullptr);
        if (status != ERROR_SUCCESS)
            return status;
        const std::string& last = folders.back();
        Fd target(::openat(parent.get(), last.c_str(), kDirFlags | O_NOFOLLOW));
        if (!target)
            return fromErrno(errno);
        if (::faccessat(parent.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
            return fromErrno(errno);
        if (hasSubKeys(target.get()))
            return ERROR_ACCESS_DENIED;
        // Renaming first makes the key vanish in one step; the removal follows.
        const std::string tomb = workingName(".del-");
        if (::renameat(parent.get(), last.c_str(), parent.get(), tomb.c_str()) != 0)
            return fromErrno(errno);
        ::fsync(parent.get());
        removeTree(parent.get(), tomb.c_str());
        return ERROR_SUCCESS;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

bool parseKeyPath(std::u16string_view path, Hive& hive, std::u16string& subKey)
{
    const std::size_t slash = path.find(u'\\');
    const std::u16string_view head = path.substr(0, slash);
    if (equalsAsciiNoCase(head, u"HKEY_CURRENT_USER") || equalsAsciiNoCase(head, u"HKCU"))
        hive = Hive::CurrentUser;
    else if (equalsAsciiNoCase(head, u"HKEY_LOCAL_MACHINE") || equalsAsciiNoCase(head, u"HKLM"))
        hive = Hive::LocalMachine;
    else
        return false;
    subKey = slash == std::u16string_view::npos ? std::u16string()
                                                : std::u16string(path.substr(slash + 1));
    return true;
}

std::string rootFolder(Hive hive)
{
    try {
        return computeRoot(hive);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace Registry
