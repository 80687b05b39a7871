#pragma once

#include <cstdint>
#include <optional>
#include <string>

// How long the user of an X11 display has left the keyboard and pointer alone, from the
// MIT-SCREEN-SAVER extension. Each call opens a connection of its own and asks afresh.
namespace XcbInputIdle {

// Milliseconds since the last input event on the display (empty name: DISPLAY);
// nothing when the display cannot be reached or lacks the extension.
std::optional<std::uint32_t> idleMilliseconds(const std::string& displayName = {});

}  // namespace XcbInputIdle
