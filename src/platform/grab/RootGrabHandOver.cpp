#include "platform/grab/RootGrabHandOver.h"

#include "platform/process/FileDescriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

const char kRootGrabSocketVariable[] = "TQ_ROOT_GRAB_SOCKET";

namespace {

constexpr std::uint32_t kMagic = 0x47525154u;  // the bytes "TQRG", read little-endian
constexpr std::uint16_t kVersion = 1;
// The largest side X allows; far beyond any real desktop.
constexpr int kMostPixels = 32767;
constexpr int kBytesPerPixel = 4;
// Descriptors taken in one message at most; more than one is refused, but every one that
// came is closed.
constexpr std::size_t kMostDescriptors = 8;
// The seals the helper puts on its memory file before sending it. Without F_SEAL_SHRINK the
// sender could cut the file short while it is mapped, and reading the lost pages would end
// the program (SIGBUS); the others keep the file's size and seals as they are.
constexpr int kSentSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
constexpr int kRequiredSeals = F_SEAL_SHRINK;
// Descriptors below this are the standard streams: never a hand-over socket, whatever the
// variable says.
constexpr int kFirstNonStandardDescriptor = STDERR_FILENO + 1;

enum class Status : std::uint16_t { Grabbed = 0, NoGrab = 1 };

struct Header {
    std::uint32_t magic;
    std::uint16_t version;
    std::uint16_t status;
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
    std::uint64_t bytesPerLine;
};
static_assert(sizeof(Header) == 32, "the header has no padding");

bool sendHeader(int socket, const Header& header, int descriptor)
{
    Header copy = header;
    iovec data{&copy, sizeof copy};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (descriptor >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(rights), &descriptor, sizeof(int));
    }
    ssize_t sent;
    do {
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(sizeof copy);
}

std::string numberText(long long value)
{
    return std::to_string(value);
}

// What the socket itself must be: a local packet socket whose peer runs as our user.
std::string checkSocket(int socket)
{
    struct stat status {};
    if (::fstat(socket, &status) != 0)
        return "descriptor " + numberText(socket) + " is not open";
    if (!S_ISSOCK(status.st_mode))
        return "descriptor " + numberText(socket) + " is not a socket";
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET)
        return "the socket is not a packet socket";
    ucred peer{};
    length = sizeof peer;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        peer.uid != ::getuid())
        return "the socket's peer is not of this user";
    return {};
}

// Waits for the message; empty when one is there.
std::string awaitMessage(int socket, std::chrono::milliseconds wait)
{
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd ready{socket, POLLIN, 0};
        const int polled =
            ::poll(&ready, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (polled > 0)
            return {};
        if (polled == 0)
            return "no grab within " + numberText(wait.count()) + " ms";
        if (errno != EINTR)
            return std::string("waiting for the grab failed: ") + std::strerror(errno);
    }
}

// Takes every descriptor the message carried.
std::vector<FileDescriptor> passedDescriptors(msghdr& message)
{
    std::vector<FileDescriptor> descriptors;
    for (cmsghdr* part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part)) {
        if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(part) + i * sizeof(int), sizeof fd);
            descriptors.emplace_back(fd);
        }
    }
    return descriptors;
}

// What the header must say; empty when it holds a grab that can be mapped.
std::string checkHeader(const Header& header)
{
    if (header.magic != kMagic || header.version != kVersion)
        return "the message is not a grab (magic or version)";
    if (header.status == static_cast<std::uint16_t>(Status::NoGrab))
        return "the helper could not grab the desktop through a shared memory file";
    if (header.status != static_cast<std::uint16_t>(Status::Grabbed))
        return "the message has an unknown status";
    if (header.width <= 0 || header.height <= 0 || header.width > kMostPixels ||
        header.height > kMostPixels || header.x < 0 || header.y < 0 || header.x > kMostPixels ||
        header.y > kMostPixels)
        return "the message's area is not a desktop area";
    const std::uint64_t rowBytes = std::uint64_t(header.width) * kBytesPerPixel;
    if (header.bytesPerLine < rowBytes || header.bytesPerLine % kBytesPerPixel != 0 ||
        header.bytesPerLine > rowBytes * 2)
        return "the message's bytes per line do not fit its width";
    return {};
}

// What the memory file must be: a regular file sealed against shrinking whose size covers
// the rows; empty when it is.
std::string checkMemoryFile(int file, std::uint64_t size)
{
    struct stat status {};
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode))
        return "the grab's descriptor is not a memory file";
    const int seals = ::fcntl(file, F_GET_SEALS);
    if (seals < 0 || (seals & kRequiredSeals) != kRequiredSeals)
        return "the grab's memory file is not sealed against shrinking";
    if (status.st_size < 0 || std::uint64_t(status.st_size) < size)
        return "the grab's memory file holds " + numberText(status.st_size) +
               " bytes, fewer than its " + numberText(static_cast<long long>(size));
    return {};
}

}  // namespace

bool sendRootGrab(int socket, const RootPixels& pixels)
{
    if (pixels.isNull() || pixels.descriptor() < 0)
        return false;
    // The file's size is fixed from here on: the program can map it without fear of it
    // being cut short behind its back.
    if (::fcntl(pixels.descriptor(), F_ADD_SEALS, kSentSeals) != 0)
        return false;
    const PixelArea& area = pixels.area();
    const Header header{kMagic,
                        kVersion,
                        static_cast<std::uint16_t>(Status::Grabbed),
                        area.x,
                        area.y,
                        area.width,
                        area.height,
                        pixels.bytesPerLine()};
    return sendHeader(socket, header, pixels.descriptor());
}

bool sendNoRootGrab(int socket)
{
    const Header header{kMagic, kVersion, static_cast<std::uint16_t>(Status::NoGrab), 0, 0, 0,
                        0,      0};
    return sendHeader(socket, header, -1);
}

ReceivedRootGrab receiveRootGrab(int socket, std::chrono::milliseconds wait)
{
    ReceivedRootGrab result;
    result.problem = checkSocket(socket);
    if (result.problem.empty())
        result.problem = awaitMessage(socket, wait);
    if (!result.problem.empty())
        return result;

    // One byte more than the header: a longer message shows as one.
    char buffer[sizeof(Header) + 1];
    iovec data{buffer, sizeof buffer};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(kMostDescriptors * sizeof(int))];
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t received;
    do {
        received = ::recvmsg(socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (received < 0 && errno == EINTR);
    const std::vector<FileDescriptor> descriptors =
        received >= 0 ? passedDescriptors(message) : std::vector<FileDescriptor>();
    if (received < 0) {
        result.problem = std::string("receiving the grab failed: ") + std::strerror(errno);
        return result;
    }
    if (received == 0) {
        result.problem = "the helper ended without sending a grab";
        return result;
    }
    if (received != static_cast<ssize_t>(sizeof(Header)) || (message.msg_flags & MSG_TRUNC)) {
        result.problem = "the message is not a grab header (" + numberText(received) + " bytes)";
        return result;
    }
    Header header;
    std::memcpy(&header, buffer, sizeof header);
    result.problem = checkHeader(header);
    if (!result.problem.empty())
        return result;
    if ((message.msg_flags & MSG_CTRUNC) || descriptors.size() != 1) {
        result.problem = "the grab came with " + numberText(long(descriptors.size())) +
                         " descriptors instead of one";
        return result;
    }

    const int file = descriptors.front().get();
    const std::uint64_t size = header.bytesPerLine * std::uint64_t(header.height);
    result.problem = checkMemoryFile(file, size);
    if (!result.problem.empty())
        return result;
    void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    if (address == MAP_FAILED) {
        result.problem =
            std::string("the grab's memory file cannot be mapped: ") + std::strerror(errno);
        return result;
    }
    const PixelArea area{header.x, header.y, header.width, header.height};
    result.pixels =
        RootPixels::mappedFile(address, size, FileDescriptor(), area, header.bytesPerLine);
    return result;
}

int takeRootGrabSocket(std::string* problem)
{
    problem->clear();
    const char* value = std::getenv(kRootGrabSocketVariable);
    if (!value)
        return -1;
    const std::string text(value);
    ::unsetenv(kRootGrabSocketVariable);
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 ||
        number < 0 || number > INT_MAX) {
        *problem = std::string(kRootGrabSocketVariable) + " names no descriptor: \"" + text + "\"";
        return -1;
    }
    // A refused descriptor is left exactly as it is: it may be a standard stream or another
    // descriptor of whoever started the program.
    const int fd = static_cast<int>(number);
    if (fd < kFirstNonStandardDescriptor) {
        *problem = "descriptor " + text + " is a standard stream, not the grab helper's socket";
        return -1;
    }
    *problem = checkSocket(fd);
    if (!problem->empty())
        return -1;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) {
        *problem = "descriptor " + text + " is not open";
        return -1;
    }
    return fd;
}
