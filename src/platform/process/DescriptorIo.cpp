#include "platform/process/DescriptorIo.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace DescriptorIo {

namespace {

// One loop for every direction: `transfer(done)` moves what it can of the rest once.
template <typename Transfer>
int transferAll(std::size_t size, std::size_t* done, bool endIsFailure, Transfer transfer)
{
    *done = 0;
    while (*done < size) {
        const ssize_t moved = transfer(*done);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0)
            return errno;
        if (moved == 0)
            return endIsFailure ? EIO : 0;
        *done += static_cast<std::size_t>(moved);
    }
    return 0;
}

}  // namespace

int writeAll(int fd, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    return transferAll(size, &done, true,
                       [&](std::size_t at) { return ::write(fd, bytes + at, size - at); });
}

int sendAll(int fd, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    return transferAll(size, &done, true, [&](std::size_t at) {
        return ::send(fd, bytes + at, size - at, MSG_NOSIGNAL);
    });
}

int readFull(int fd, void* buffer, std::size_t size, std::size_t* got)
{
    char* bytes = static_cast<char*>(buffer);
    return transferAll(size, got, false,
                       [&](std::size_t at) { return ::read(fd, bytes + at, size - at); });
}

int readFullAt(int fd, void* buffer, std::size_t size, off_t offset, std::size_t* got)
{
    char* bytes = static_cast<char*>(buffer);
    return transferAll(size, got, false, [&](std::size_t at) {
        return ::pread(fd, bytes + at, size - at, offset + static_cast<off_t>(at));
    });
}

}  // namespace DescriptorIo
