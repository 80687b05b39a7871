#pragma once

// The user's D-Bus session bus, which the program itself does not use; Qt's accessibility
// bridge asks for it while the first widgets are built. Where there is none, the D-Bus
// library starts one itself ("autolaunch": a fork and an exec of dbus-launch) and the
// program waits for that on the way to its first paint.
#include <string>

namespace SessionBus {

// Whether a session bus is there to connect to: an address in DBUS_SESSION_BUS_ADDRESS, or
// the user's bus socket "$XDG_RUNTIME_DIR/bus".
bool present();

// The session bus's address as it is now: DBUS_SESSION_BUS_ADDRESS's, else the user's bus
// socket's ("unix:path=$XDG_RUNTIME_DIR/bus"); empty when there is neither. (The D-Bus
// library reads the variable once per process.)
std::string address();

// Without a session bus, points DBUS_SESSION_BUS_ADDRESS at the address "disabled:", so
// that asking for the bus fails at once instead of launching one; the programs it starts
// get the user's environment without it (OriginalEnvironment). True when it did so. Call before any thread runs: the environment is
// not safe to change while others read it.
bool disableAutolaunchWhenAbsent();

}  // namespace SessionBus
