#pragma once

#include <string>

namespace platform {

// The system log, written the way the C library's syslog writes it: one datagram per
// entry, "<priority>Mmm dd hh:mm:ss tag[pid]: message" (RFC 3164, local time), to the
// log socket. The socket's path is given, so that a test can listen in its place.
class SystemLog {
public:
    static constexpr const char* kSystemSocket = "/dev/log";

    explicit SystemLog(std::string socketPath = kSystemSocket);

    // priority: facility | severity (LOG_USER | LOG_WARNING, ...). False when the entry
    // could not be handed to the socket; like syslog, nothing else happens then.
    bool write(int priority, const std::string& tag, const std::string& message) const;

private:
    std::string socketPath;
};

}  // namespace platform
