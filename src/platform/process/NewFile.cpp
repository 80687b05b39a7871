#include "platform/process/NewFile.h"

#include "platform/process/DescriptorIo.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace NewFile {

namespace {

// The temporary file's name is short, so that a name near the system's limit still gets
// its temporary file (and fails only where the name itself is too long), and hidden, so
// that the sync client leaves it alone.
constexpr char kTemporaryPrefix[] = ".tq-new-";
constexpr int kTemporaryDigits = 12;
constexpr int kTemporaryAttempts = 16;

// The folder of a path, opened as a place to name things in, and the path's last name.
struct Place {
    FileDescriptor folder;
    std::string name;
};

int openPlace(const std::string& path, Place* place)
{
    const std::size_t slash = path.rfind('/');
    std::string folder = ".";
    if (slash != std::string::npos)
        folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    place->name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (place->name.empty() || place->name == "." || place->name == "..")
        return EISDIR;
    place->folder.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return place->folder.isValid() ? 0 : errno;
}

std::string temporaryName()
{
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        // The exclusive creation makes the name safe; the randomness only avoids retries.
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        bits = static_cast<std::uint64_t>(now.tv_nsec) ^
               (static_cast<std::uint64_t>(now.tv_sec) << 24) ^
               (static_cast<std::uint64_t>(::getpid()) << 44);
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string name = kTemporaryPrefix;
    for (int i = 0; i < kTemporaryDigits; ++i) {
        name += kDigits[bits & 0xf];
        bits >>= 4;
    }
    return name;
}

FileDescriptor createTemporary(int folder, mode_t mode, std::string* name, int* error)
{
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        *name = temporaryName();
        FileDescriptor file(::openat(folder, name->c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (file.isValid())
            return file;
        if (errno != EEXIST) {
            *error = errno;
            return FileDescriptor();
        }
    }
    *error = EEXIST;
    return FileDescriptor();
}

// Gives the complete temporary file its name. A rename never follows a link at the new
// name: it replaces the link, or (exclusive) finds the name taken.
int giveName(int folder, const std::string& temporary, const std::string& name, Existing existing)
{
    if (existing == Existing::Replaced)
        return ::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0 ? 0 : errno;
    if (::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the exclusive rename: a second link is as exclusive.
    if (::linkat(folder, temporary.c_str(), folder, name.c_str(), 0) != 0)
        return errno;
    ::unlinkat(folder, temporary.c_str(), 0);
    return 0;
}

}  // namespace

int write(const std::string& path, const void* data, std::size_t size, const Options& options)
{
    Place place;
    if (const int error = openPlace(path, &place))
        return error;
    return writeIn(place.folder.get(), place.name, data, size, options);
}

int writeIn(int folder, const std::string& name, const void* data, std::size_t size,
            const Options& options)
{
    std::string temporary;
    int error = 0;
    FileDescriptor file = createTemporary(folder, options.mode, &temporary, &error);
    if (!file.isValid())
        return error;
    error = DescriptorIo::writeAll(file.get(), data, size);
    if (error == 0 && ::fsync(file.get()) != 0)
        error = errno;
    // Some file systems report a failed write-back only when the file is closed.
    if (::close(file.release()) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error == 0)
        error = giveName(folder, temporary, name, options.existing);
    if (error != 0)
        ::unlinkat(folder, temporary.c_str(), 0);
    return error;
}

FileDescriptor openForAppend(const char* path, mode_t mode)
{
    return FileDescriptor(
        ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, mode));
}

}  // namespace NewFile
