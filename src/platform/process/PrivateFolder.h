#pragma once

// The program's storage folders (the storage folder and the capture folder inside it)
// hold screen contents, logs and crash reports: only their owner may enter them,
// whichever part of the program makes them first.

#include <sys/types.h>

#include <string>

namespace PrivateFolder {

constexpr mode_t kMode = 0700;

struct Result {
    // 0, or the errno of the failure to make the folder (ENOTDIR when something else
    // holds its name). A folder that could not be tightened is still usable: error 0.
    int error = 0;
    // The folder was there with a mode that let others in and is now kMode.
    bool tightened = false;
    // The folder was there with a mode that let others in and could not be changed (it
    // belongs to another user): the errno of the change.
    int tightenError = 0;
    // The mode the folder had when it was found (permission bits), 0 when it was made.
    mode_t previousMode = 0;
};

// Makes `path` and every missing parent with kMode; an existing `path` whose mode gives
// its group or others any access is set to kMode. Parents that exist are left as they
// are (the user's home is the user's business).
Result make(const std::string& path);

}  // namespace PrivateFolder
