#pragma once

// The folders of the keys on disk: a hive's folder and the way down to a key (made where
// missing, with the modes of the store they are in), the access the caller has, the
// values and sub-keys a key's folder holds, the store's working names, and the removal
// of a deleted key's folder.

#include "platform/process/FileDescriptor.h"
#include "platform/registry/Registry.h"

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace Registry::KeyFolder {

// Opens the hive's folder into `out`, making it (and the root above it) when `create`.
Status openHive(Hive hive, bool create, FileDescriptor& out);

// Descends from `dir` through the first `count` of `folders`, making missing ones when
// `create`; `createdLast` (optional) tells whether the last one was made.
Status descend(FileDescriptor& dir, const std::vector<std::string>& folders, std::size_t count,
               bool create, bool* createdLast);

// ERROR_ACCESS_DENIED when the caller's file permissions do not allow `access` in the
// folder.
Status checkAccess(int dirFd, Access access);

// Opens the folder `name` in `parentFd` as a key's folder (never through a link).
FileDescriptor openChild(int parentFd, const char* name);

// The mode of a new value file in the folder: readable by everybody where the folder is
// (the machine-wide store), else by the owner alone (a user's store).
mode_t newFileMode(int dirFd);

// Whether the folder has been removed while open (its key deleted).
bool isDeleted(int dirFd);

// The value files of a key's folder, sorted by file name; the store's working files are
// left out.
std::vector<std::string> valueFiles(int dirFd);

bool hasSubKeys(int dirFd);

// A name for a working entry (".del-<pid>-<n>") that no other thread or process uses.
std::string workingName(const char* prefix);

// Removes the folder `name` in `parentFd` with everything in it.
void removeTree(int parentFd, const char* name);

}  // namespace Registry::KeyFolder
