#include "platform/process/FileDescriptor.h"

#include <unistd.h>

FileDescriptor::~FileDescriptor()
{
    reset();
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

int FileDescriptor::release()
{
    const int old = fd;
    fd = -1;
    return old;
}

void FileDescriptor::reset(int newFd)
{
    if (fd >= 0)
        ::close(fd);
    fd = newFd;
}
