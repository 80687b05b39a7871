/*
 * Both constructors store the path and its last component, then run load, which looks at the path
 * twice: stat through links for status and times, lstat on the path itself for the attributes. The
 * accessors answer from that snapshot. The set_mtime overloads write to the file system by path
 * and leave the snapshot alone, so mtime() keeps its old value until a new object is made.
 */
#include "common/diskio/FileInfo.h"

#include "common/chatter_lib/LogLine.h"

#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <cerrno>
#include <ostream>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace Common {
namespace DiskIO {

namespace {

constexpr int kUnknownErrorValue = 5;

[[noreturn]] void throwStatusError(const std::string& path, int error)
{
    const boost::system::error_category& system = boost::system::system_category();
    const char* text = nullptr;
    switch (error) {
    case EACCES: text = "Permission denied"; break;
    case EIO: text = "IO Error"; break;
    case ENAMETOOLONG: text = "Filename too long"; break;
    case EINVAL: text = "Invalid argument to stat"; break;
    case ELOOP: text = "Too many symbolic link levels"; break;
    case EOVERFLOW: text = "IO Error : Value too large / overflow"; break;
    // An errno value outside the list survives only in the message text; the exception's code is
    // then the fixed kUnknownErrorValue.
    default:
        throw fs::filesystem_error("Unknown IO Error : " + std::to_string(error), fs::path(path),
                                   boost::system::error_code(kUnknownErrorValue, system));
    }
    throw fs::filesystem_error(text, fs::path(path), boost::system::error_code(error, system));
}

std::time_t creationTimeOf(const std::string& path, const struct stat& status)
{
    struct statx extended;
    // A successful call is not enough: the mask tells whether the file system supplied a birth
    // time. Without it the status change time is used.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &extended) == 0 &&
        (extended.stx_mask & STATX_BTIME) != 0)
        return static_cast<std::time_t>(extended.stx_btime.tv_sec);
    return status.st_ctime;
}

bool isDotName(const std::string& name)
{
    // ".profile" counts as hidden, while "." fails the length test and ".." is excluded by name.
    return name.size() > 1 && name[0] == '.' && name != "..";
}

const boost::posix_time::ptime& epoch()
{
    static const boost::posix_time::ptime start(boost::gregorian::date(1970, 1, 1));
    return start;
}

}  // namespace

FileInfo::FileInfo(const std::string& path)
    : filePath(path), fileName(fs::path(path).filename().string())
{
    load();
}

FileInfo::FileInfo(const fs::path& path)
    : filePath(path.string()), fileName(path.filename().string())
{
    load();
}

void FileInfo::load()
{
    statusResult = ::stat(filePath.c_str(), &status);
    if (statusResult != 0) {
        // errno is saved at once, before a later call can overwrite it.
        const int error = errno;
        status = {};
        if (error != ENOENT && error != ENOTDIR)
            throwStatusError(filePath, error);
    } else {
        creationTime = creationTimeOf(filePath, status);
    }

    // The attributes describe the path itself, so a link is seen as a link.
    struct stat own;
    // A dangling link fails stat but passes here, so it ends with exists() false and the reparse
    // bit set. A link to a folder gets both bits, 0x400 | 0x10 = 0x410.
    if (::lstat(filePath.c_str(), &own) != 0) {
        attributes = 0;
        return;
    }
    attributes = 0;
    if (S_ISLNK(own.st_mode))
        attributes |= kAttributeReparsePoint;
    if (exists() && S_ISDIR(status.st_mode))
        attributes |= kAttributeDirectory;
    if (isDotName(fileName))
        attributes |= kAttributeHidden;
}

void FileInfo::set_mtime(std::time_t seconds) const
{
    try {
        fs::last_write_time(fs::path(filePath), seconds);
    } catch (const std::exception& e) {
        logDebug() << "void Common::DiskIO::FileInfo::set_mtime(time_t)"
                   << ": " << e.what() << std::endl;
        throw;
    }
}

void FileInfo::set_mtime(const boost::posix_time::ptime& time, bool local) const
{
    try {
        // Infinities and not-a-date-time have no distance from 1970 to count.
        if (time.is_special())
            throw std::invalid_argument("not a point in time");
        std::time_t seconds =
            static_cast<std::time_t>((time - epoch()).total_microseconds() / 1000000);
        // At two hours ahead of UTC, 12:00 UTC becomes the wall clock 14:00, and the file's time
        // is set 7200 seconds later.
        if (local) {
            struct tm wallClock {};
            if (::localtime_r(&seconds, &wallClock) == nullptr)
                throw std::runtime_error("localtime_r failed");
            seconds = static_cast<std::time_t>(
                (boost::posix_time::ptime_from_tm(wallClock) - epoch()).total_seconds());
        }
        fs::last_write_time(fs::path(filePath), seconds);
    } catch (const std::exception& e) {
        logDebug() << "void Common::DiskIO::FileInfo::set_mtime(boost::posix_time::ptime, bool)"
                   << ": " << e.what() << std::endl;
        throw;
    }
}

}  // namespace DiskIO
}  // namespace Common
