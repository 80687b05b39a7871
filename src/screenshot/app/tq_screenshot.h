#pragma once

#include "platform/process/ConsoleControl.h"

// The program body: builds the application object and the capture controller, shows the
// capture overlay and runs the event loop. Returns the event loop's result (0 after a
// normal end). userTold: set when the program ended early with a line that tells the user
// why (a Wayland session without XWayland, a desktop that could not be captured): such an
// end is no fault of the program's, so no ring dump is written for it.
int tq_screenshot(int argc, char** argv, bool* userTold);

// The console control handler: Ctrl+C and closing the console end the event loop with
// 0 (true); every other event is left to the system (false).
bool consoleCtrlHandler(ConsoleEvent event);
