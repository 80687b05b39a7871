#pragma once

#include <chrono>
#include <functional>

// Waits for a condition without holding up the calling thread's event loop: on a thread
// that runs a Qt event loop, its events (input, paints, timers) go on being handled
// during the wait; on any other thread the wait sleeps between checks.
namespace EventLoopWait {

// Checks the condition at once and then every interval until it holds (true) or the
// limit has passed (false). An application asked to quit meanwhile ends the wait (false).
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds interval);

}  // namespace EventLoopWait
