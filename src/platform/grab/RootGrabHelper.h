#pragma once

#include <chrono>
#include <string>

// A process of its own that grabs the whole root window of an X11 display into a memory
// file (XcbRootGrab through MIT-SHM 1.2) and sends it to the program over a socket pair
// (RootGrabHandOver), then exits. Started by a small launcher before the program proper is
// even loaded, so that the X server's work on the grab overlaps the loading.

// The longest the helper lives: a server that stops answering does not keep it.
constexpr std::chrono::seconds kRootGrabHelperLifetime{10};

// Starts the helper for the display (empty name: DISPLAY's) and returns the program's end
// of the socket pair, which is inherited across exec; -1 when it cannot be started. The
// helper is a grandchild that nobody waits for: the process that forked it has already
// been reaped, so no zombie is left whatever the caller does next. Only for a process
// with one thread (it forks).
int startRootGrabHelper(const std::string& displayName,
                        std::chrono::seconds lifetime = kRootGrabHelperLifetime);
