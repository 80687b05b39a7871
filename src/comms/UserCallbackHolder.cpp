/*
 * Moves the completion into the record; destroying a record with an unset promise breaks its
 * futures.
 */
#include "comms/UserCallbackHolder.h"

#include <utility>

namespace comms {

UserCallbackHolder::UserCallbackHolder(SendCompletion completion)
    : misc::CStyleCallbackData(1), completion(std::move(completion))
{
}

UserCallbackHolder::~UserCallbackHolder() = default;

}  // namespace comms
