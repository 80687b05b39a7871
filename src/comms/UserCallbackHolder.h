#pragma once

// The completion record of an asynchronous send: the promise behind the shared future
// the caller got, and the caller's completion function. Reference-counted: the starter
// and the completion each hold one reference.

#include "common/utils/CStyleCallbackData.h"
#include "comms/CommunicationObj.h"
#include "comms/Message.h"

#include <boost/function.hpp>
#include <boost/thread/future.hpp>

namespace comms {

class PendingCompletions;

// Completion of an asynchronous send, on the Comm thread: the delivery result (0
// delivered, 1 not), the destination and the sent message, read from its first field.
using SendCompletion = boost::function<void(
    int result, CommType destination, unsigned short destinationPort, const Message& message)>;

class UserCallbackHolder : public misc::CStyleCallbackData {
public:
    explicit UserCallbackHolder(SendCompletion completion);
    ~UserCallbackHolder() override;

    boost::promise<int> promise;
    SendCompletion completion;  // may be empty
    // The connection's list this record is on until its completion runs.
    PendingCompletions* pending = nullptr;
};

}  // namespace comms
