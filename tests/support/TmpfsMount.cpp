/*
 * Mounts a size-limited tmpfs in the constructor and detaches it in the destructor. In between,
 * the mount can be switched between writable and read-only or filled up, and failures of the
 * system calls that set these up become exceptions carrying the errno text.
 */
#include "support/TmpfsMount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tqtest {

namespace {

constexpr std::size_t kFillChunk = 64 * 1024;

// Reads errno, so it must be called straight after the failed call.
std::runtime_error failure(const std::string& what, const std::string& folder)
{
    return std::runtime_error(what + " " + folder + ": " + std::strerror(errno));
}

}  // namespace

TmpfsMount::TmpfsMount(const std::string& folder, const std::string& size)
    : m_folder(folder), m_size(size)
{
    const std::string options = "size=" + size + ",mode=0755";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        throw failure("cannot mount a tmpfs on", folder);
}

TmpfsMount::~TmpfsMount()
{
    // Lazily: a program under test may still have a file of it open.
    ::umount2(m_folder.c_str(), MNT_DETACH);
}

bool TmpfsMount::available()
{
    return ::geteuid() == 0;
}

void TmpfsMount::setReadOnly(bool readOnly)
{
    // A remount replaces the mount's flags, so nosuid and nodev are given again or they would be
    // lost.
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    const std::string options = "size=" + m_size;
    if (::mount("tmpfs", m_folder.c_str(), "tmpfs", flags, options.c_str()) != 0)
        throw failure("cannot remount", m_folder);
}

void TmpfsMount::fill(const std::string& name)
{
    const std::string path = m_folder + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw failure("cannot create", path);
    const std::vector<char> chunk(kFillChunk, 'x');
    // A failed write halves the size and a successful one, even a partial one, keeps it. From
    // 65536 it takes 16 halvings to reach 1 byte, and the next failure makes it 0 and ends the
    // loop.
    std::size_t size = chunk.size();
    // Smaller and smaller writes once the big ones no longer fit: the last byte counts.
    while (size > 0) {
        if (::write(fd, chunk.data(), size) < 0)
            size /= 2;
    }
    ::close(fd);
}

}  // namespace tqtest
