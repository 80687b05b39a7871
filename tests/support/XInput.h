#pragma once

#include <QPoint>

#include <string>
#include <vector>

// What a user does, sent through the X server with xdotool (real pointer and key
// events, with X's own focus rules), to whatever runs on the current DISPLAY.
namespace tqtest {

// Runs xdotool with the arguments; true when it succeeded.
bool xdotool(const std::vector<std::string>& args);
bool movePointer(const QPoint& to);
// Moves the pointer there and clicks the button.
bool clickAt(const QPoint& at, int button = 1);
// A quick drag with the first button, with no pause between its events, as a user's flick
// of the mouse: pressed at `from`, through the half-way point, released at `to`.
bool drag(const QPoint& from, const QPoint& to);
// Presses and releases a key or a chord ("Escape", "ctrl+c").
bool pressKey(const std::string& name);

}  // namespace tqtest
