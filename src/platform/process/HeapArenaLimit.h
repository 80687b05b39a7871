#pragma once

namespace platform {

// Heap arenas the threads share while the process's address space is limited.
constexpr int kLimitedHeapArenas = 1;

// Under a limit on the process's address space (RLIMIT_AS), lets all threads share
// `arenas` heap arenas: the C library reserves 64 MB of address space for each arena it
// makes, one for each thread that allocates, up to eight per processor, which would take
// the room the desktop's images need. Without a limit the heap is left as it is. Called
// before any other thread starts.
void fitHeapToAddressLimit(int arenas = kLimitedHeapArenas);

}  // namespace platform
