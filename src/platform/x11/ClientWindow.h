#pragma once

#include <cstdint>
#include <optional>

// A top-level window of an X client as the window list reports it: the client's own
// window (inside the frame a window manager may have put around it) and the process
// that says it owns the window.
struct ClientWindow {
    std::uint32_t id = 0;
    // From the window's _NET_WM_PID; nothing when the client does not set it.
    std::optional<std::uint32_t> processId;
};
