#pragma once

// Free file and folder functions of the disk I/O library, and the error codes shared
// with FileIO. Paths are UTF-8 text or Boost.Filesystem paths (bytes unchanged).
// Failures of the Boost-based functions are boost::filesystem::filesystem_error
// carrying the path and an error value.

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/filesystem/path.hpp>

#include <ctime>
#include <string>
#include <vector>

namespace Common {
namespace DiskIO {

// Error codes of the file functions, written through an optional out-pointer.
constexpr int kSuccess = 0;
constexpr int kEndOfFile = 1;
constexpr int kStreamError = 2;
constexpr int kShortTransfer = 3;  // short transfer without end of file or error
constexpr int kPathProblem =
    4;  // not found, busy, exists, not a folder, is a folder, name too long
constexpr int kIoProblem = 5;  // input/output or resource problem
constexpr int kPermissionProblem = 6;
constexpr int kOtherFailure = 7;
constexpr int kOutOfMemory = 8;  // while reading into a text
constexpr int kLineTooLong = 9;

// The code for an errno value.
int error_from_errno(int error);

// `second` appended to `first` with one separator (Boost path append); an empty
// `second` gives `first`.
std::string join(const std::string& first, const std::string& second);
// The texts joined from left to right, starting from the empty text.
std::string join(const std::vector<std::string>& parts);

// True when something was removed.
bool remove(const std::string& path);
bool remove(const boost::filesystem::path& path);

// Hidden means a name beginning with "." here, so nothing is renamed: true only when the
// path exists and its name is (set_hidden) or is not (clear_hidden) a dot-name.
bool set_hidden(const std::u16string& path);
bool clear_hidden(const std::u16string& path);

// 1 when the path is not a folder; 3 when it is not empty and allowNonEmpty is false;
// otherwise the folder and its content are removed: 0 when anything was, 2 when not.
int remove_directory(const boost::filesystem::path& path, bool allowNonEmpty);

// Creates an empty file: false when the path already exists (never truncates), true
// when the file was made. Throws filesystem_error "Unable to create file." or "Created
// file does not exist.".
bool create_file(const std::string& path);

// recursive == 1: the folder and every missing parent; otherwise only the folder.
bool create_directory(const std::string& path, int recursive);
bool create_directory(const boost::filesystem::path& path, int recursive);

// True when the elements of `base` lead the elements of `path`, both taken in their
// lexically normal form ("." and "x/.." resolved), so "/a/../etc" is not under "/a".
// A path is a sub-path of itself.
bool is_sub_path(const boost::filesystem::path& base, const boost::filesystem::path& path);

// The path that leads from `base` to `target`; relative arguments are completed against
// the current folder first, and "." when both are the same.
boost::filesystem::path relative_path(const boost::filesystem::path& base,
                                      const boost::filesystem::path& target);

// A random name "%%%%-%%%%-%%%%-%%%%", each % a lower-case hex digit.
std::string unique_name();

// 0 when a < b, 2 when a > b, 1 when equal; two ordinary times exactly one hour apart
// (a daylight-saving shift on some file systems) also give 1.
int compare_mtime(const boost::posix_time::ptime& a, const boost::posix_time::ptime& b);
// Both seconds since 1970 made time points, then compare_mtime.
int compare_time_t(std::time_t a, std::time_t b);

}  // namespace DiskIO
}  // namespace Common
