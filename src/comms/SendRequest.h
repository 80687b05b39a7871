#pragma once

#include "comms/CommunicationObj.h"

#include <cstdint>
#include <memory>

namespace comms {

// One send: a private copy of the frame and its completion, called at most once.
// Destroying a request that was never completed calls nothing.
class SendRequest {
public:
    SendRequest(std::unique_ptr<std::uint8_t[]> frame, std::uint32_t length, SendDone done,
                void* user);

    void complete(int status);
    bool hasCompletion() const { return done != nullptr; }
    const std::uint8_t* frame() const { return bytes.get(); }
    std::uint32_t length() const { return size; }

private:
    std::uint32_t size;
    std::unique_ptr<std::uint8_t[]> bytes;
    SendDone done;
    void* user;
};

// A send waiting for a free connection.
struct PendingSend {
    std::uint16_t port;
    std::unique_ptr<SendRequest> request;
};

}  // namespace comms
