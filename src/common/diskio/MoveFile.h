#pragma once

// Moving a file or folder, and merging a folder tree into another.

#include <boost/filesystem/path.hpp>

namespace dio {

// Renames `from` to `to`, keeping the modification time (to the nanosecond; a link's
// own time, never its target's). With mode 1 an existing target that is not the same
// file as the source is left alone and the result is false. A failure (a move across
// file systems among them) is logged and rethrown.
bool move_file(const boost::filesystem::path& from, const boost::filesystem::path& to, int mode);

// Moves `from` into `to`: a file (or a symbolic link, moved as a link and never
// entered) replaces an existing target, or with policy 1 the existing target wins and
// the source is removed. Folders are merged entry by entry; the source folder goes when
// every entry was handled. Source and target that are the same file or folder (the same
// path, a hard link, a linked parent) are left untouched: false. A missing source is
// false; file system errors are logged and give false.
bool merge_move(const boost::filesystem::path& from, const boost::filesystem::path& to, int policy);

}  // namespace dio
