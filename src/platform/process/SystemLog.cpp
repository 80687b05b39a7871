#include "platform/process/SystemLog.h"

#include "platform/process/FileDescriptor.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <utility>

namespace platform {

namespace {

std::string entryText(int priority, const std::string& tag, const std::string& message)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%h %e %T", &local);
    return "<" + std::to_string(priority) + ">" + stamp + " " + tag + "[" +
           std::to_string(::getpid()) + "]: " + message;
}

}  // namespace

SystemLog::SystemLog(std::string socketPath) : socketPath(std::move(socketPath)) {}

bool SystemLog::write(int priority, const std::string& tag, const std::string& message) const
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const std::string entry = entryText(priority, tag, message);
    // A datagram socket as the system log daemons offer it; a stream socket, where the
    // entry ends with a NUL, as the C library falls back to.
    for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const FileDescriptor socket(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
        if (!socket.isValid() ||
            ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
                0)
            continue;
        const std::size_t length = entry.size() + (type == SOCK_STREAM ? 1 : 0);
        return ::send(socket.get(), entry.c_str(), length, MSG_NOSIGNAL) ==
               static_cast<ssize_t>(length);
    }
    return false;
}

}  // namespace platform
