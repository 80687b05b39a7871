#pragma once

// What the file system says about one path, read once when the object is made: the
// status of the path (links followed), its type, owner, times and size, and the
// attributes that stand in for the Windows ones here: "hidden" is a name beginning
// with ".", a "reparse point" is a symbolic link (the path itself, not followed), and
// nothing is a system or temporary file.
//
// A path that does not exist (also a path under a file, or a dangling link) is no
// error: exists() is false and the status accessors give 0 (size -1). Other failures of
// the status query throw boost::filesystem::filesystem_error.

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/filesystem/path.hpp>

#include <sys/stat.h>
#include <cstdint>
#include <ctime>
#include <string>

namespace Common {
namespace DiskIO {

class FileInfo {
public:
    // Attribute bits (the Windows values).
    static constexpr std::uint32_t kAttributeHidden = 0x2;
    static constexpr std::uint32_t kAttributeSystem = 0x4;
    static constexpr std::uint32_t kAttributeDirectory = 0x10;
    static constexpr std::uint32_t kAttributeTemporary = 0x100;
    static constexpr std::uint32_t kAttributeReparsePoint = 0x400;

    explicit FileInfo(const std::string& path);
    explicit FileInfo(const boost::filesystem::path& path);

    std::string path() const { return filePath; }
    std::string name() const { return fileName; }
    bool exists() const { return statusResult == 0; }

    bool is_regular_file() const { return exists() && S_ISREG(status.st_mode); }
    bool is_directory() const { return exists() && S_ISDIR(status.st_mode); }
    bool is_fifo() const { return exists() && S_ISFIFO(status.st_mode); }
    bool is_block_device() const { return exists() && S_ISBLK(status.st_mode); }
    // A socket can be a directory entry here (unlike on the systems the suite first ran on,
    // where this was always false); it is reported so that callers walking a folder do not
    // take it for a file they could read or copy.
    bool is_socket() const { return exists() && S_ISSOCK(status.st_mode); }
    bool has_owner_permissions() const { return exists() && (status.st_mode & S_IRWXU) != 0; }
    bool is_reparse_point() const { return (attributes & kAttributeReparsePoint) != 0; }
    bool is_hidden() const { return (attributes & kAttributeHidden) != 0; }
    bool is_system_or_temporary() const
    {
        return (attributes & (kAttributeSystem | kAttributeTemporary)) != 0;
    }

    std::int64_t size() const { return exists() ? static_cast<std::int64_t>(status.st_size) : -1; }
    std::time_t atime() const { return exists() ? status.st_atime : 0; }
    std::time_t mtime() const { return exists() ? status.st_mtime : 0; }
    // The creation (birth) time where the file system keeps one, else the status change time.
    std::time_t ctime() const { return exists() ? creationTime : 0; }
    std::uint32_t uid() const { return exists() ? status.st_uid : 0; }
    std::uint32_t gid() const { return exists() ? status.st_gid : 0; }
    std::uint64_t link_count() const { return exists() ? status.st_nlink : 0; }
    std::uint64_t inode() const { return exists() ? status.st_ino : 0; }
    std::uint64_t device() const { return exists() ? status.st_dev : 0; }
    std::uint64_t rdevice() const { return exists() ? status.st_rdev : 0; }
    std::uint32_t mode() const { return exists() ? status.st_mode : 0; }

    // Sets the path's modification time (seconds since 1970). A failure is logged and
    // rethrown.
    void set_mtime(std::time_t seconds) const;
    // The same from a time point; with `local`, its seconds are first turned into the
    // local wall-clock time, and that wall-clock time, read as a time point, is set.
    void set_mtime(const boost::posix_time::ptime& time, bool local) const;

private:
    void load();

    std::string filePath;
    struct stat status {};
    std::time_t creationTime = 0;
    int statusResult = -1;
    std::uint32_t attributes = 0;
    std::string fileName;
};

}  // namespace DiskIO
}  // namespace Common
