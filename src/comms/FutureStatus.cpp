/*
 * Relies on promise being declared before future, so that get_future() finds it constructed.
 */
#include "comms/FutureStatus.h"

namespace comms {

FutureStatus::FutureStatus() : misc::CStyleCallbackData(1), future(promise.get_future()) {}

FutureStatus::~FutureStatus() = default;

}  // namespace comms
