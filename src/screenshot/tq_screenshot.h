#pragma once

#include "platform/ConsoleControl.h"

// The program body: builds the application object and the capture controller, shows the
// capture overlay and runs the event loop. Returns the event loop's result (0 after a
// normal end).
int tq_screenshot(int argc, char** argv);

// The console control handler: Ctrl+C and closing the console end the event loop with
// 0 (true); every other event is left to the system (false).
bool consoleCtrlHandler(ConsoleEvent event);
