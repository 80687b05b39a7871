#pragma once

// A registry-shaped store over files: the stand-in for the Windows registry
// (HKEY_CURRENT_USER\Software\Brindle\Zovodev and its neighbours).
//
// Semantics kept from the registry:
//   - a key exists apart from its values: createKey makes it, openKey of a missing key
//     fails with ERROR_FILE_NOT_FOUND;
//   - every value has a type (REG_SZ, REG_DWORD, REG_BINARY, ... any 32-bit number)
//     and raw bytes of data;
//   - each value is replaced atomically; a reader sees the old or the new value whole;
//   - processes and threads writing different values never lose each other's writes
//     (one file per value, no read-modify-write of anything shared);
//   - nothing is cached: every call goes to the disk, so a value written by one process
//     is read by the next call of any other;
//   - value and key names compare case-insensitively (simple Unicode case folding);
//     a value keeps the case of the name it was created with (a later write under
//     another case replaces the data, not the name, as the registry does);
//   - results are Windows error numbers (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ...);
//     a query into a buffer too small fails with ERROR_MORE_DATA and the needed size.
//
// Safe during static initialisation and from any thread: the module has no
// namespace-scope object with dynamic initialisation and keeps no state between calls
// (the root folder is computed on every call from the environment).
//
// ON-DISK FORMAT
//
// Root: $XDG_CONFIG_HOME/brindle-registry when XDG_CONFIG_HOME is set to an absolute
// path, else $HOME/.config/brindle-registry (HOME unset or empty: the home folder of
// the user's passwd entry). Folders are created with mode 0700, files with 0600 (in
// a folder that everybody may read, as in the machine-wide hive, 0755 and 0644).
//
// Hives: the folder HKEY_CURRENT_USER under that root holds the user's hive. The
// machine-wide hive, HKEY_LOCAL_MACHINE, lives in the same layout and format under one
// system root for every user: /etc/brindle-registry (TQ_MACHINE_REGISTRY, an absolute
// path, moves it), so its folder is /etc/brindle-registry/HKEY_LOCAL_MACHINE. It is
// written by the installation (as root) and only read by the programs: its folders
// are made with mode 0755 and its files 0644, readable by all users, and file
// permissions keep everybody else from changing it (ERROR_ACCESS_DENIED).
//
// Keys: one folder per key, nested like the key path; the folder name is the key
// name's escaped form (below). A key path is split at backslashes; an empty path names
// the hive itself. Refused with ERROR_INVALID_PARAMETER: empty components (a leading,
// doubled or trailing backslash), the components "." and "..", components holding "/"
// or NUL, components whose escaped form is longer than 255 bytes.
//
// Values: one file per value in its key's folder, named <escaped name>.val; the empty
// name (the key's default value) is "@.val". Refused with ERROR_INVALID_PARAMETER:
// names holding NUL, the names "." and "..", names whose file name would be longer than
// 255 bytes.
//
// Escaped form of a name: the name is case-folded (simple Unicode case folding of each
// code point, QChar::toCaseFolded; unpaired surrogates stay as they are), then every
// UTF-16 code unit other than a-z, 0-9, "_" and "-" is written as "%" followed by four
// upper-case hexadecimal digits. "Cloud_Home_Folder_ember2" -> "cloud_home_folder_ember2",
// "a.b" -> "a%002Eb", "Grüße" -> "gr%00FC%00DFe". Escaped names never contain ".", so
// key folders, value files and the store's own working entries (names beginning with
// ".") never collide.
//
// A value file, all integers little-endian:
//   offset  size  content
//   0       8     magic: the bytes "BRREGV1\n" (42 52 52 45 47 56 31 0A)
//   8       4     type (uint32): REG_SZ 1, REG_BINARY 3, REG_DWORD 4, ...
//   12      4     N: byte length of the name (uint32, even)
//   16      4     D: byte length of the data (uint32)
//   20      N     the name in the case it was created with, UTF-16LE code units,
//                 no terminator
//   20+N    D     the data, raw bytes (Settings stores REG_SZ as UTF-16LE code
//                 units without a terminator)
// The file is exactly 20 + N + D bytes; any other file reads as ERROR_REGISTRY_CORRUPT.
//
// Writing a value: a new hidden file in the key's folder (NewFile, O_EXCL), the whole
// content written, fsync, rename over <escaped name>.val, fsync of the folder.
// Deleting a key: the folder is renamed to ".del-<pid>-<n>" in its parent (so the key
// vanishes at once) and then removed with its files. Entries beginning with "." are the
// store's working files; a crash may leave one behind, and it is never read.

#include "platform/process/FileDescriptor.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Registry {

using Status = std::uint32_t;  // a Windows error number

inline constexpr Status ERROR_SUCCESS = 0;
inline constexpr Status ERROR_FILE_NOT_FOUND = 2;
inline constexpr Status ERROR_PATH_NOT_FOUND = 3;  // no root folder can be found
inline constexpr Status ERROR_ACCESS_DENIED = 5;
inline constexpr Status ERROR_INVALID_HANDLE = 6;  // a Key that is not open
inline constexpr Status ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr Status ERROR_INVALID_PARAMETER = 87;
inline constexpr Status ERROR_DISK_FULL = 112;
inline constexpr Status ERROR_MORE_DATA = 234;
inline constexpr Status ERROR_NO_MORE_ITEMS = 259;
inline constexpr Status ERROR_REGISTRY_CORRUPT = 1015;
inline constexpr Status ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr Status ERROR_KEY_DELETED = 1018;

using ValueType = std::uint32_t;

inline constexpr ValueType REG_NONE = 0;
inline constexpr ValueType REG_SZ = 1;
inline constexpr ValueType REG_EXPAND_SZ = 2;
inline constexpr ValueType REG_BINARY = 3;
inline constexpr ValueType REG_DWORD = 4;
inline constexpr ValueType REG_MULTI_SZ = 7;
inline constexpr ValueType REG_QWORD = 11;

using Access = std::uint32_t;

inline constexpr Access KEY_QUERY_VALUE = 0x0001;
inline constexpr Access KEY_SET_VALUE = 0x0002;
inline constexpr Access KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr Access KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr Access KEY_NOTIFY = 0x0010;
inline constexpr Access KEY_READ = 0x20019;
inline constexpr Access KEY_WRITE = 0x20006;
inline constexpr Access KEY_ALL_ACCESS = 0xF003F;

enum class Hive { CurrentUser, LocalMachine };

// An open key: owns a descriptor of the key's folder and remembers the access asked
// for. queryValue needs KEY_QUERY_VALUE; setValue and deleteValue need KEY_SET_VALUE,
// otherwise they fail with ERROR_ACCESS_DENIED. A key deleted while open fails every
// later call with ERROR_KEY_DELETED (or ERROR_FILE_NOT_FOUND for a read).
class Key {
public:
    Key() noexcept = default;
    Key(Key&& other) noexcept;
    Key& operator=(Key&& other) noexcept;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key();

    bool isOpen() const noexcept { return fd.isValid(); }
    Access access() const noexcept { return rights; }
    // ERROR_INVALID_HANDLE when the key was not open.
    Status close() noexcept;

private:
    friend struct KeyAccess;
    FileDescriptor fd;
    Access rights = 0;
};

// Opens an existing key. subKey is a backslash-separated path below the hive
// ("Software\\Brindle\\Zovodev"); the empty path opens the hive itself. Any key
// already held by `key` is closed first; on failure `key` stays closed.
Status openKey(Hive hive, std::u16string_view subKey, Access access, Key& key);

// Opens a key, creating it and every missing key above it. `created` (optional) tells
// whether the key itself was new.
Status createKey(Hive hive, std::u16string_view subKey, Access access, Key& key,
                 bool* created = nullptr);

// RegQueryValueExW: type (optional) receives the value's type; data (optional) the
// bytes; *size is the buffer's byte count on entry and the value's byte count on
// return. A buffer too small: ERROR_MORE_DATA, *size the needed count, the buffer
// untouched. data null with size given: ERROR_SUCCESS and the needed count. A missing
// value: ERROR_FILE_NOT_FOUND. data given without size: ERROR_INVALID_PARAMETER.
Status queryValue(const Key& key, std::u16string_view name, ValueType* type, void* data,
                  std::uint32_t* size);

// Replaces (or creates) a value atomically; size bytes at data (data may be null when
// size is 0). The value keeps the case of `name`.
Status setValue(const Key& key, std::u16string_view name, ValueType type, const void* data,
                std::uint32_t size);

// The name of a value as stored, in the case it was created with.
Status storedValueName(const Key& key, std::u16string_view name, std::u16string& stored);

// RegEnumValueW: the value at `index` of the key's values, in a stable order (by value
// file name; the store's working files are skipped). `name` receives the name as stored
// and a terminating NUL in a buffer of *nameLength code units; on return *nameLength is
// the name's length without the NUL. type, data and size as for queryValue (data may be
// null). ERROR_NO_MORE_ITEMS past the last value; ERROR_MORE_DATA when the name or the
// data does not fit (*nameLength and *size then tell the needed counts, the name with
// its NUL). Needs KEY_QUERY_VALUE.
Status enumValue(const Key& key, std::uint32_t index, char16_t* name, std::uint32_t* nameLength,
                 ValueType* type, void* data, std::uint32_t* size);

// ERROR_FILE_NOT_FOUND when there is no such value.
Status deleteValue(const Key& key, std::u16string_view name);

// Deletes a key and its values (RegDeleteKeyW): ERROR_FILE_NOT_FOUND when it does not
// exist, ERROR_ACCESS_DENIED when it has sub-keys or names the hive itself.
Status deleteKey(Hive hive, std::u16string_view subKey);

// Splits "HKEY_CURRENT_USER\\Software\\..." (also "HKCU", "HKEY_LOCAL_MACHINE", "HKLM",
// hive names in any case) into hive and sub-key path. False for an unknown hive.
bool parseKeyPath(std::u16string_view path, Hive& hive, std::u16string& subKey);

// The root folder of a hive's store as computed now (empty when none can be found).
std::string rootFolder(Hive hive = Hive::CurrentUser);

}  // namespace Registry
