#pragma once

#include <string>

// Whether an X11 display can be used at all, asked before anything (Qt above all, which
// gives up on a display it cannot reach by aborting the process) depends on it.

// Why no connection to the display can be made, for one line to the user: empty when an X
// server accepted a connection. Empty displayName: the display DISPLAY names (none set is
// a problem of its own); the reason a server gives for refusing the client is part of it.
// The connection made to find out is closed again. Call while no other thread runs: xcb's
// report of a refusal to standard error is taken in meanwhile.
std::string xcbDisplayProblem(const std::string& displayName);
