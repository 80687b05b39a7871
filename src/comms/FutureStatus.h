#pragma once

// The completion record of a blocking send: the delivery result (0 delivered, 1 not)
// travels from the Comm thread's completion to the waiting sender through a promise.
// Reference-counted: the sender and the completion each hold one reference.

#include "common/utils/CStyleCallbackData.h"

#include <boost/thread/future.hpp>

namespace comms {

class PendingCompletions;

class FutureStatus : public misc::CStyleCallbackData {
public:
    FutureStatus();
    ~FutureStatus() override;

    boost::promise<int> promise;
    boost::unique_future<int> future;
    // The connection's list this record is on until its completion runs.
    PendingCompletions* pending = nullptr;
};

}  // namespace comms
