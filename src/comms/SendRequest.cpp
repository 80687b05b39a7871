/*
 * Hands a send's result to its completion.
 */
#include "comms/SendRequest.h"

namespace comms {

SendRequest::SendRequest(std::unique_ptr<std::uint8_t[]> frame, std::uint32_t length, SendDone done,
                         void* user)
    : size(length), bytes(std::move(frame)), done(done), user(user)
{
}

void SendRequest::complete(int status)
{
    const SendDone callback = done;
    // Cleared before the call, so a complete() made from inside the callback finds nothing to
    // call.
    done = nullptr;
    if (callback)
        callback(status, user);
}

}  // namespace comms
