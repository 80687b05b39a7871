#pragma once

// The files the program makes: captures, uploads, saved copies, ring dumps and crash
// reports. A new file appears under its name complete or not at all, and nothing is
// ever written through a symbolic link that stands at the name (a link that arrived
// through a sync could point anywhere).

#include "platform/process/FileDescriptor.h"

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace NewFile {

// What a name that is taken (by a file, a folder or a symbolic link, dangling or not)
// does to a write.
enum class Existing {
    // The write fails with EEXIST and the name keeps what it had.
    Refused,
    // The name is given to the new file; a link there is replaced, never followed.
    Replaced,
};

struct Options {
    // The new file's mode before the umask: 0666 keeps the user's umask, 0600 keeps the
    // file to its owner whatever the umask.
    mode_t mode = 0666;
    Existing existing = Existing::Refused;
};

// Writes `size` bytes as the file `path`. The bytes go to a temporary file of their own
// in the same folder (created exclusively, under a short hidden name), are flushed to the
// disk and only then given the name; on any failure the temporary file is removed again.
// Returns 0, or the errno of the first failure (ENOSPC, EACCES, ENAMETOOLONG, EEXIST,
// ...).
int write(const std::string& path, const void* data, std::size_t size, const Options& options);
// The same for the file `name` in the open folder `folder` (a descriptor of it).
int writeIn(int folder, const std::string& name, const void* data, std::size_t size,
            const Options& options);

// Opens `path` for appending, creating it with `mode` (before the umask) when it is
// missing; a symbolic link at the name is refused (ELOOP). System calls only, so a fault
// handler may call it. Invalid on failure, with errno set.
FileDescriptor openForAppend(const char* path, mode_t mode);

}  // namespace NewFile
