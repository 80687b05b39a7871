#pragma once

// Small pieces shared by the transport and hub client tests: a raw TCP client for
// hostile peers, a comm object that goes with its scope, a recorder of send
// completions and a polling wait.

#include "comms/CommunicationObj.h"
#include "comms/GoldenFrames.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A plain blocking TCP client on 127.0.0.1.
class RawClient {
public:
    RawClient();
    explicit RawClient(std::uint16_t port);  // connects at once
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connectTo(std::uint16_t port);
    bool send(const Bytes& bytes);
    // Up to count bytes, waiting at most timeoutMs; fewer when the peer closes.
    Bytes receive(std::size_t count, int timeoutMs);
    // True when the peer closes (end of stream or reset) within timeoutMs.
    bool closedByPeer(int timeoutMs);
    int fd() const { return socketFd; }

private:
    int socketFd = -1;
};

// A comm object destroyed with its scope.
struct ScopedComm {
    comms::CommunicationObj comm = nullptr;
    ~ScopedComm() { destroy_communication(&comm); }
};

// Completions of sends: their statuses and the threads they ran on.
class Completions {
public:
    static void done(int status, void* user);

    // Waits until n completions have arrived; their statuses in arrival order.
    std::vector<int> waitFor(std::size_t n, int timeoutMs = 10000);
    std::size_t count();
    std::vector<std::thread::id> threads();

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> statuses;
    std::vector<std::thread::id> threadIds;
};

// Polls until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// A frame for the given parts, as the container serialises it.
Bytes frameOf(const std::vector<std::string>& parts);
