#include "platform/crash/BacktraceFileAccess.h"

#include <backtrace.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {

namespace {

std::atomic<bool> systemFilesAllowed{false};

}  // namespace

bool isInSystemDebugFolder(const char* path)
{
    // By hand: the string functions are not among the async-signal-safe ones.
    const char* folder = kSystemDebugFolder;
    for (; *folder != '\0'; ++folder, ++path) {
        if (*path != *folder)
            return false;
    }
    return *path == '\0' || *path == '/';
}

void allowSystemDebugFiles(bool allowed)
{
    systemFilesAllowed.store(allowed);
}

bool systemDebugFilesAllowed()
{
    return systemFilesAllowed.load();
}

}  // namespace platform

// libbacktrace's internal file access (its internal.h), with the library's own meaning:
// does_not_exist, when given, is set instead of reporting a file that is not there; a
// refused system debug file is such a file. The descriptor is closed on exec.
extern "C" int backtrace_open(const char* filename, backtrace_error_callback errorCallback,
                              void* data, int* doesNotExist)
{
    if (doesNotExist != nullptr)
        *doesNotExist = 0;
    int error = 0;
    int descriptor = -1;
    if (!platform::systemDebugFilesAllowed() && platform::isInSystemDebugFolder(filename)) {
        error = ENOENT;
    } else {
        descriptor = ::open(filename, O_RDONLY | O_CLOEXEC);
        error = descriptor < 0 ? errno : 0;
    }
    if (descriptor >= 0)
        return descriptor;
    // Lacking permission counts as not being there, as in the library.
    if (doesNotExist != nullptr && (error == ENOENT || error == EACCES))
        *doesNotExist = 1;
    else
        errorCallback(data, filename, error);
    return -1;
}

extern "C" int backtrace_close(int descriptor, backtrace_error_callback errorCallback, void* data)
{
    if (::close(descriptor) < 0) {
        errorCallback(data, "close", errno);
        return 0;
    }
    return 1;
}
