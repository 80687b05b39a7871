/*
 * Wraps Boost.Filesystem and a few C calls into small functions that join, compare, create and
 * remove paths and order modification times. The functions keep no state between calls apart from
 * the random device behind the fallback name. Path comparisons go through normalElements, so they
 * work on whole elements and not on characters. Results come back as booleans or small numbers,
 * while Boost calls made without an error_code throw on failure.
 */
#include "common/diskio/DiskIO.h"

#include "common/utils/TextEncoding.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/random/random_device.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include <sys/stat.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace fs = boost::filesystem;

namespace Common {
namespace DiskIO {

namespace {

constexpr char kUniqueNameModel[] = "%%%%-%%%%-%%%%-%%%%";
// A daylight-saving shift, as some file systems show one in modification times.
constexpr std::int64_t kDaylightSavingShiftMicroseconds = 3600000000LL;

// The elements of a path in its lexically normal form, "." elements left out.
std::vector<fs::path> normalElements(const fs::path& path)
{
    std::vector<fs::path> elements;
    for (const fs::path& element : path.lexically_normal()) {
        // A trailing slash can show up as a "." or an empty element. Dropping both makes "/a/" and
        // "/a" give the same list.
        if (element != "." && !element.empty())
            elements.push_back(element);
    }
    return elements;
}

bool isDotName(const std::string& name)
{
    // The size test keeps "." itself from counting as a dot-name, and ".." is excluded by name;
    // ".git" counts.
    return name.size() > 1 && name[0] == '.' && name != "..";
}

// True when the path exists (a link counts, not its target) and its name's dot-state
// is `hidden`.
bool hasHiddenState(const std::u16string& widePath, bool hidden)
{
    const std::string path = WideToUtf8(widePath);
    struct stat status;
    // A missing path gives false for either value of `hidden`, so false from set_hidden does not
    // mean that clear_hidden would give true.
    if (path.empty() || ::lstat(path.c_str(), &status) != 0)
        return false;
    return isDotName(fs::path(path).filename().string()) == hidden;
}

// The local form of the model, for a system whose unique_path fails.
std::string localUniqueName()
{
    static const char kDigits[] = "0123456789abcdef";
    static boost::random_device device;
    // Both bounds are included, so the 16 results match the 16 entries of kDigits.
    boost::random::uniform_int_distribution<int> digit(0, 15);
    std::string name(kUniqueNameModel);
    for (char& c : name) {
        // The dashes are left as they are, which gives four groups of four digits.
        if (c == '%')
            c = kDigits[digit(device)];
    }
    return name;
}

}  // namespace

int error_from_errno(int error)
{
    // Call this only after a failure: 0 is not listed and would come back as kOtherFailure, not
    // kSuccess.
    switch (error) {
    case ENOENT:
    case EBUSY:
    case EEXIST:
    case ENOTDIR:
    case EISDIR:
    case ENAMETOOLONG: return kPathProblem;
    case EIO:
    case EFAULT:
    case ENFILE:
    case EMFILE:
    case ENOSPC: return kIoProblem;
    case EACCES:
    case EROFS:
    case ENOTEMPTY: return kPermissionProblem;
    default: return kOtherFailure;
    }
}

std::string join(const std::string& first, const std::string& second)
{
    if (second.empty())
        return first;
    return (fs::path(first) / second).string();
}

std::string join(const std::vector<std::string>& parts)
{
    // Starting from the empty text adds no leading separator, and empty parts vanish: {"a", "",
    // "b"} goes through "a" and "a" to "a/b".
    std::string joined;
    for (const std::string& part : parts)
        joined = join(joined, part);
    return joined;
}

bool remove(const std::string& path)
{
    return fs::remove(fs::path(path));
}

bool remove(const fs::path& path)
{
    return fs::remove(path);
}

bool set_hidden(const std::u16string& path)
{
    return hasHiddenState(path, true);
}

bool clear_hidden(const std::u16string& path)
{
    return hasHiddenState(path, false);
}

int remove_directory(const fs::path& path, bool allowNonEmpty)
{
    // This test has to come first, because is_empty throws for a path that does not exist.
    if (!fs::is_directory(path))
        return 1;
    if (!allowNonEmpty && !fs::is_empty(path))
        return 3;
    // remove_all returns how many entries it removed, the folder included: a folder with two files
    // gives 3, hence 0 here.
    return fs::remove_all(path) > 0 ? 0 : 2;
}

bool create_file(const std::string& path)
{
    if (fs::exists(fs::path(path)))
        return false;
    // "x": the file is made here or not at all, so one made in the meantime is never
    // truncated.
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (file == nullptr) {
        // Another creator got in between the check above and fopen, or the path is a dangling
        // link, which `exists` does not see. Both count as already existing.
        if (errno == EEXIST)
            return false;
        throw fs::filesystem_error("Unable to create file.", fs::path(path),
                                   boost::system::error_code(5, boost::system::system_category()));
    }
    if (std::fclose(file) != 0)
        throw fs::filesystem_error("Unable to create file.", fs::path(path),
                                   boost::system::error_code(5, boost::system::system_category()));
    if (!fs::exists(fs::path(path)))
        throw fs::filesystem_error("Created file does not exist.", fs::path(path),
                                   boost::system::error_code(5, boost::system::system_category()));
    return true;
}

bool create_directory(const std::string& path, int recursive)
{
    return create_directory(fs::path(path), recursive);
}

bool create_directory(const fs::path& path, int recursive)
{
    // Both calls return false without throwing when the folder is already there, so true means
    // that something was created.
    return recursive == 1 ? fs::create_directories(path) : fs::create_directory(path);
}

bool is_sub_path(const fs::path& base, const fs::path& path)
{
    const std::vector<fs::path> baseElements = normalElements(base);
    const std::vector<fs::path> pathElements = normalElements(path);
    // A longer base cannot lead a shorter path, and this check also keeps the index below within
    // pathElements.
    if (baseElements.size() > pathElements.size())
        return false;
    for (std::size_t i = 0; i < baseElements.size(); ++i) {
        // Whole elements are compared, so "/a/bc" is not under "/a/b" although its text begins
        // that way.
        if (baseElements[i] != pathElements[i])
            return false;
    }
    return true;
}

fs::path relative_path(const fs::path& base, const fs::path& target)
{
    const std::vector<fs::path> from = normalElements(fs::absolute(base));
    const std::vector<fs::path> to = normalElements(fs::absolute(target));
    std::size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common])
        ++common;
    fs::path result;
    // One step up for each element of the base that is not shared, then down into the target. From
    // "/a/b/c" to "/a/d" the shared elements are "/" and "a", which leaves "b" and "c" to climb:
    // "../../d".
    for (std::size_t i = common; i < from.size(); ++i)
        result /= "..";
    for (std::size_t i = common; i < to.size(); ++i)
        result /= to[i];
    return result.empty() ? fs::path(".") : result;
}

std::string unique_name()
{
    boost::system::error_code error;
    // The error_code form does not throw, so a failing system random source leads to the local
    // generator instead.
    const fs::path name = fs::unique_path(kUniqueNameModel, error);
    if (error)
        return localUniqueName();
    return name.string();
}

int compare_mtime(const boost::posix_time::ptime& a, const boost::posix_time::ptime& b)
{
    // Infinite or invalid times have no usable difference in microseconds, so they skip the shift
    // test.
    if (!a.is_special() && !b.is_special()) {
        const std::int64_t difference = (a - b).total_microseconds();
        // The shift must match to the microsecond: 10:00:00 and 11:00:00 are equal, 10:00:00 and
        // 11:00:01 are not. Equality therefore does not carry over (10:00 equals 11:00 and 11:00
        // equals 12:00, yet 10:00 is before 12:00), so do not use this as a sort order.
        if (difference == kDaylightSavingShiftMicroseconds ||
            difference == -kDaylightSavingShiftMicroseconds)
            return 1;
    }
    if (a < b)
        return 0;
    if (a > b)
        return 2;
    return 1;
}

int compare_time_t(std::time_t a, std::time_t b)
{
    // The start date cancels out in the difference; it only turns the seconds into time points. 0
    // and 3600 give 1, 0 and 7200 give 0.
    const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    return compare_mtime(epoch + boost::posix_time::seconds(static_cast<long>(a)),
                         epoch + boost::posix_time::seconds(static_cast<long>(b)));
}

}  // namespace DiskIO
}  // namespace Common
