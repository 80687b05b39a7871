#pragma once

#include <chrono>
#include <functional>

namespace tqtest {

// Calls `condition` every `interval` until it holds (true) or `timeout` has passed
// (false). The condition is always asked at least once.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(50));

}  // namespace tqtest
