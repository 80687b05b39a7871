/*
 * Gives the abstract message processor's virtual destructor one out-of-line definition.
 */
#include "comms/BaseMessageProc.h"

namespace comms {

BaseMessageProc::~BaseMessageProc() = default;

}  // namespace comms
