#include "common/diskio/MoveFile.h"

#include "common/chatter_lib/LogLine.h"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <ostream>
#include <vector>

namespace fs = boost::filesystem;

namespace dio {

namespace {

constexpr int kKeepExistingTarget = 1;

[[noreturn]] void throwErrno(const char* what, const fs::path& path)
{
    throw fs::filesystem_error(what, path,
                               boost::system::error_code(errno, boost::system::system_category()));
}

bool sameFile(const fs::path& a, const fs::path& b)
{
    boost::system::error_code error;
    const bool same = fs::equivalent(a, b, error);
    return same && !error;
}

bool mergeMove(const fs::path& from, const fs::path& to, int policy, const char* name)
{
    try {
        // Links are looked at, never through: a link is moved as a link, and a link to a
        // folder elsewhere is never entered or emptied.
        const fs::file_status source = fs::symlink_status(from);
        if (!fs::exists(source))
            return false;
        const fs::file_status target = fs::symlink_status(to);
        const bool targetExists = fs::exists(target);
        if (targetExists && sameFile(from, to)) {
            // Removing either side would remove the only copy.
            logDebug() << "merge_move: source and target are the same file:" << from.string()
                       << to.string() << std::endl;
            return false;
        }

        if (!fs::is_directory(source)) {
            if (targetExists) {
                if (policy == kKeepExistingTarget)
                    return fs::remove(from);
                fs::remove(to);
            }
            return move_file(from, to, 0);
        }

        if (!targetExists)
            return move_file(from, to, 0);
        if (!fs::is_directory(target)) {
            if (policy == kKeepExistingTarget)
                return fs::remove(from);
            if (policy == 0) {
                fs::remove(to);
                return move_file(from, to, 0);
            }
        }

        // The entries are listed before any of them moves.
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(from), end; it != end; ++it)
            entries.push_back(it->path());
        for (const fs::path& entry : entries) {
            if (!mergeMove(entry, to / entry.filename(), policy, "merge_move_impl"))
                return false;
        }
        return fs::remove(from);
    } catch (const fs::filesystem_error& e) {
        logDebug() << "Filesystem error in " << name << ": " << e.what() << std::endl;
        return false;
    }
}

}  // namespace

bool move_file(const fs::path& from, const fs::path& to, int mode)
{
    try {
        if (mode == 1 && fs::exists(fs::symlink_status(to)) && !sameFile(from, to))
            return false;
        // The source's own time to the nanosecond: a whole-second round trip would cut
        // it, and following a link would fail for a dangling one.
        struct stat status;
        if (::lstat(from.c_str(), &status) != 0)
            throwErrno("dio::move_file: cannot read the source", from);
        fs::rename(from, to);
        const struct timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
        if (::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            throwErrno("dio::move_file: cannot set the modification time", to);
        return true;
    } catch (const std::exception& e) {
        logDebug() << "Error: In dio::move_file: " << e.what() << std::endl;
        throw;
    }
}

bool merge_move(const fs::path& from, const fs::path& to, int policy)
{
    return mergeMove(from, to, policy, "merge_move");
}

}  // namespace dio
