#pragma once

#include <sys/types.h>

#include <string>

// Makes every missing folder from the root down to `path` (the path itself included) with
// `mode`; folders that exist are left as they are. 0, or the errno of the first folder
// that could not be made.
int makeMissingFolders(const std::string& path, mode_t mode);
