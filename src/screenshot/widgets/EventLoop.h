#pragma once

#include <functional>

// Runs an action that ends or steers the application's event loop, inside that loop: at
// once when the loop runs, otherwise as soon as it does. QCoreApplication::quit and exit
// do nothing before exec(), so an Escape or Ctrl+C handled while start-up still processes
// pending events would otherwise be lost. GUI thread only.
void runInEventLoop(std::function<void()> action);
