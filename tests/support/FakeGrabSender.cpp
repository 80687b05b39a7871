/*
 * Builds a grab message byte by byte and sends it over a socket pair with memory files attached.
 * send() lays out the header, makes and perhaps seals the files, passes their descriptors as
 * SCM_RIGHTS, and may then truncate them. The descriptors stay in m_sentFiles until the next
 * send() or the destructor closes them.
 */
#include "support/FakeGrabSender.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tqtest {

namespace {

// Copies the value in the host's byte order and checks no bound: offset plus the value's size must
// fit in bytes.
template <typename T>
void put(std::vector<char>& bytes, std::size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

}  // namespace

FakeGrabSender::Message FakeGrabSender::grabOf(int width, int height)
{
    Message message;
    message.width = width;
    message.height = height;
    // Widening before multiplying keeps the product in 64 bits: 1920 x 1080 gives 7680 bytes per
    // line and a file of 8294400 bytes.
    message.bytesPerLine = std::uint64_t(width) * 4;
    message.fileBytes = std::size_t(message.bytesPerLine) * std::size_t(height);
    return message;
}

FakeGrabSender::FakeGrabSender(int socketType)
{
    // Only the program's end is inherited by a program started from here.
    int ends[2];
    if (::socketpair(AF_UNIX, socketType | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    m_programEnd = ends[0];
    m_senderEnd = ends[1];
    ::fcntl(m_programEnd, F_SETFD, 0);
}

FakeGrabSender::~FakeGrabSender()
{
    closeProgramEnd();
    closeSenderEnd();
    closeSentFiles();
}

void FakeGrabSender::closeSentFiles()
{
    for (const int fd : m_sentFiles)
        ::close(fd);
    m_sentFiles.clear();
}

void FakeGrabSender::closeProgramEnd()
{
    // -1 marks an end as closed, so a second call, or the destructor after an early close, cannot
    // close a number that now belongs to another file.
    if (m_programEnd >= 0)
        ::close(m_programEnd);
    m_programEnd = -1;
}

void FakeGrabSender::closeSenderEnd()
{
    if (m_senderEnd >= 0)
        ::close(m_senderEnd);
    m_senderEnd = -1;
}

bool FakeGrabSender::send(const Message& message)
{
    // Little-endian, no padding: magic, version, status, x, y, width, height, bytes per line.
    std::vector<char> bytes(std::max(message.length, kHeaderBytes), 0);
    // The buffer has at least 32 bytes, so the last field, 8 bytes at offset 24, fits even when
    // message.length is shorter.
    put(bytes, 0, message.magic);
    put(bytes, 4, message.version);
    put(bytes, 6, message.status);
    put(bytes, 8, message.x);
    put(bytes, 12, message.y);
    put(bytes, 16, message.width);
    put(bytes, 20, message.height);
    put(bytes, 24, message.bytesPerLine);
    closeSentFiles();
    m_truncationError = 0;
    std::vector<int>& files = m_sentFiles;
    for (int i = 0; i < message.files; ++i) {
        const int fd = ::memfd_create("fake-grab", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0)
            return false;
        // Recorded before the steps that can fail, so an early return still leaves the descriptor
        // where closeSentFiles() finds it.
        files.push_back(fd);
        if (::ftruncate(fd, static_cast<off_t>(message.fileBytes)) != 0)
            return false;
        // Sealing has to follow ftruncate: F_SEAL_GROW would refuse to grow the new file from
        // zero.
        if (message.sealed &&
            ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
            return false;
    }
    // message.length decides what goes out: 20 sends a cut header, 40 the header and eight zero
    // bytes.
    iovec data{bytes.data(), message.length};
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    std::vector<char> control(CMSG_SPACE(sizeof(int) * files.size()));
    if (!files.empty()) {
        header.msg_control = control.data();
        header.msg_controllen = control.size();
        cmsghdr* rights = CMSG_FIRSTHDR(&header);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int) * files.size());
        std::memcpy(CMSG_DATA(rights), files.data(), sizeof(int) * files.size());
    }
    // With MSG_NOSIGNAL a closed peer makes the call fail with EPIPE instead of raising SIGPIPE,
    // which by default ends the process.
    const ssize_t sent = ::sendmsg(m_senderEnd, &header, MSG_NOSIGNAL);
    if (message.truncateAfterSending) {
        for (const int fd : files) {
            if (::ftruncate(fd, static_cast<off_t>(*message.truncateAfterSending)) != 0)
                m_truncationError = errno;
        }
    }
    return sent == static_cast<ssize_t>(message.length);
}

}  // namespace tqtest
