#pragma once

namespace platform {

// Gives the pages of freed heap memory back to the system. The C library keeps freed
// blocks for reuse, in the arenas of the threads that freed them too, so a burst of
// large temporary buffers would otherwise stay in the process's resident set.
void releaseFreeHeapPages();

}  // namespace platform
