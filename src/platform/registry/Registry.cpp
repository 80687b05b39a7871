#include "platform/registry/Registry.h"

#include "platform/registry/ErrnoStatus.h"
#include "platform/registry/KeyFolder.h"
#include "platform/registry/StoreNames.h"
#include "platform/registry/StoreRoot.h"
#include "platform/registry/ValueFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace Registry {

// The one place that reaches into a Key.
struct KeyAccess {
    static int fd(const Key& key) { return key.fd.get(); }
    static void adopt(Key& key, FileDescriptor fd, Access access)
    {
        key.close();
        key.fd = std::move(fd);
        key.rights = access;
    }
};

namespace {

Status openOrCreate(Hive hive, std::u16string_view subKey, Access access, Key& key, bool create,
                    bool* created)
{
    key.close();
    std::vector<std::string> folders;
    Status status = StoreNames::keyFolders(subKey, folders);
    if (status != ERROR_SUCCESS)
        return status;
    FileDescriptor dir;
    // The hive itself always exists, as in the registry: opening it makes its folder.
    status = KeyFolder::openHive(hive, create || folders.empty(), dir);
    if (status != ERROR_SUCCESS)
        return status;
    status = KeyFolder::descend(dir, folders, folders.size(), create, created);
    if (status != ERROR_SUCCESS)
        return status;
    status = KeyFolder::checkAccess(dir.get(), access);
    if (status != ERROR_SUCCESS)
        return status;
    KeyAccess::adopt(key, std::move(dir), access);
    return ERROR_SUCCESS;
}

// Reads the named value's file in an open key; throws std::bad_alloc like the reader.
Status loadValueFile(const Key& key, std::u16string_view name, ValueFile& value)
{
    std::string file;
    const Status status = StoreNames::valueFile(name, file);
    if (status != ERROR_SUCCESS)
        return status;
    return value.read(KeyAccess::fd(key), file);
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

Key::Key(Key&& other) noexcept : fd(std::move(other.fd)), rights(std::exchange(other.rights, 0)) {}

Key& Key::operator=(Key&& other) noexcept
{
    if (this != &other) {
        fd = std::move(other.fd);
        rights = std::exchange(other.rights, 0);
    }
    return *this;
}

Key::~Key() = default;

Status Key::close() noexcept
{
    if (!fd.isValid())
        return ERROR_INVALID_HANDLE;
    fd.reset();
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
            *type = value.type();
        if (size == nullptr)
            return ERROR_SUCCESS;
        const auto needed = value.dataSize();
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
        if (KeyFolder::isDeleted(KeyAccess::fd(key)))
            return ERROR_KEY_DELETED;
        const std::vector<std::string> files = KeyFolder::valueFiles(KeyAccess::fd(key));
        if (index >= files.size())
            return ERROR_NO_MORE_ITEMS;
        ValueFile value;
        const Status status = value.read(KeyAccess::fd(key), files[index]);
        if (status != ERROR_SUCCESS)
            return status;
        const std::u16string stored = value.name();
        const auto neededName = static_cast<std::uint32_t>(stored.size());
        const auto neededData = value.dataSize();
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
            *type = value.type();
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
        const Status status = StoreNames::valueFile(name, file);
        if (status != ERROR_SUCCESS)
            return status;
        const int dirFd = KeyAccess::fd(key);
        // The value keeps the case it was created with.
        std::u16string keptName(name);
        ValueFile existing;
        if (existing.read(dirFd, file) == ERROR_SUCCESS)
            keptName = existing.name();
        if (keptName.size() * 2 > 0xFFFFFFFFu)
            return ERROR_INVALID_PARAMETER;
        return ValueFile(keptName, type, data, size).write(dirFd, file);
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
        const Status status = StoreNames::valueFile(name, file);
        if (status != ERROR_SUCCESS)
            return status;
        if (::unlinkat(KeyAccess::fd(key), file.c_str(), 0) != 0)
            return errnoStatus(errno);
        return ERROR_SUCCESS;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

Status deleteKey(Hive hive, std::u16string_view subKey)
{
    try {
        std::vector<std::string> folders;
        Status status = StoreNames::keyFolders(subKey, folders);
        if (status != ERROR_SUCCESS)
            return status;
        if (folders.empty())
            return ERROR_ACCESS_DENIED;  // a hive cannot be deleted
        FileDescriptor parent;
        status = KeyFolder::openHive(hive, false, parent);
        if (status != ERROR_SUCCESS)
            return status;
        status = KeyFolder::descend(parent, folders, folders.size() - 1, false, nullptr);
        if (status != ERROR_SUCCESS)
            return status;
        const std::string& last = folders.back();
        const FileDescriptor target = KeyFolder::openChild(parent.get(), last.c_str());
        if (!target.isValid())
            return errnoStatus(errno);
        if (::faccessat(parent.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
            return errnoStatus(errno);
        if (KeyFolder::hasSubKeys(target.get()))
            return ERROR_ACCESS_DENIED;
        // Renaming first makes the key vanish in one step; the removal follows.
        const std::string tomb = KeyFolder::workingName(".del-");
        if (::renameat(parent.get(), last.c_str(), parent.get(), tomb.c_str()) != 0)
            return errnoStatus(errno);
        ::fsync(parent.get());
        KeyFolder::removeTree(parent.get(), tomb.c_str());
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
        return StoreRoot::folder(hive);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace Registry
