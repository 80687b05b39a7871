#pragma once

#include "platform/grab/RootPixels.h"

#include <chrono>
#include <string>

// How a grab made by another process reaches the program: over one end of a local
// sequenced-packet socket pair, one message of a fixed header (magic and version, a
// status, the area and the bytes per line) carrying the memory file that holds the pixels
// as its one passed descriptor. The program learns of its end through an inherited
// descriptor whose number an environment variable names.

// The environment variable naming the program's end of the socket.
extern const char kRootGrabSocketVariable[];

// Sends the pixels, which must keep their memory file's descriptor, after sealing the file
// against any change of its size (it must allow sealing); false when they hold none, the
// file cannot be sealed or the message cannot be sent (the far end gone: no SIGPIPE).
bool sendRootGrab(int socket, const RootPixels& pixels);
// Tells the far end that no grab comes.
bool sendNoRootGrab(int socket);

struct ReceivedRootGrab {
    // The pixels in a shared mapping of the memory file; null when none came.
    RootPixels pixels;
    // Why none came, for the log; empty with pixels.
    std::string problem;
};

// Waits at most `wait` for the one message on socket and checks everything it brings
// (a socket of the packet type, of a peer of our own user; a message of exactly the
// header's size with the magic and version; exactly one descriptor, a regular file sealed
// against shrinking whose size covers the rows); anything else gives no pixels and the
// reason.
ReceivedRootGrab receiveRootGrab(int socket, std::chrono::milliseconds wait);

// The descriptor the environment variable names, read once and removed from the
// environment at once, so that programs started later do not inherit the name; the
// descriptor itself is made close-on-exec. -1 without the variable, or when it does not
// name a socket that could be the helper's (a standard stream, a closed descriptor, no
// local packet socket, a peer of another user): problem then says why (empty without the
// variable), and the descriptor is left open and unchanged. Call before any other thread
// runs: it changes the environment.
int takeRootGrabSocket(std::string* problem);
