#pragma once

// The transport's listener on 127.0.0.1: created at start, re-created when it fails,
// always exactly one accept outstanding. Serves only peers whose socket belongs to this
// process's effective user.

#include "comms/CommunicationObj.h"

#include <cstdint>

namespace comms {

// (Re-)creates the listener on port; 0 on success, 1 with no listener left.
int create_listener(CommunicationObj comm, std::uint16_t port);
// Starts the next accept; without a listener it tries to create one and, failing
// that, tries again after the listener retry interval. Comm thread only.
void start_accept(CommunicationObj comm);

}  // namespace comms
