#pragma once

// The stand-in hub: runs tests/comms/stand_in_hub.py (a hub written apart from the
// program's frame code) as a child process and talks to it over its JSON-lines control
// channel (see the top of that script for the commands). The hub ends when this object
// goes.

#include <QJsonArray>
#include <QJsonObject>

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tqtest {

class StandInHub {
public:
    struct Options {
        bool listen = true;
        std::uint16_t port = 0;
    };

    StandInHub();
    explicit StandInHub(const Options& options);
    ~StandInHub();
    StandInHub(const StandInHub&) = delete;
    StandInHub& operator=(const StandInHub&) = delete;

    // The port the hub listens at (or will listen at, for one started without listening).
    std::uint16_t port() const { return hubPort; }

    // One command; throws std::runtime_error when the channel fails or the hub reports
    // an error (unless allowError).
    QJsonObject command(const QJsonObject& request, int timeoutMs = 15000, bool allowError = false);

    // Waits for at least count frames (of the type, from index since); the frames
    // found, fewer on a time-out.
    QJsonArray waitFrames(int count, std::optional<int> type = std::nullopt, int since = 0,
                          int timeoutMs = 5000);
    QJsonArray frames(std::optional<int> type = std::nullopt, int since = 0);
    QJsonArray nodes();
    QJsonObject stats();
    void setMode(const std::string& mode, int token = 0, int delayMs = 0,
                 std::optional<int> count = std::nullopt);
    void listen();
    void stopListening(bool drop = false);
    // Sends one frame to a local port; the reply holds "token" (null without one).
    QJsonObject inject(QJsonObject request);

private:
    std::string readLine(int timeoutMs);

    pid_t child = -1;
    int toHub = -1;
    int fromHub = -1;
    std::string pending;
    std::uint16_t hubPort = 0;
};

}  // namespace tqtest
