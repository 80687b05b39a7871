#pragma once

// Moving all of a buffer through a descriptor, going on after short transfers and
// interruptions by a signal. System calls only, nothing allocated and errno the only
// state touched: a fault handler may call every one of them.

#include <sys/types.h>

#include <cstddef>

namespace DescriptorIo {

// Writes all `size` bytes to `fd` with write(2): 0, or the errno of the failure (EIO when
// the system takes no byte and reports no error).
int writeAll(int fd, const void* data, std::size_t size);

// As writeAll, for a stream socket, with send(2): a peer that has gone gives EPIPE, not a
// SIGPIPE.
int sendAll(int fd, const void* data, std::size_t size);

// Reads from `fd` until `size` bytes are in `buffer` or the end of the file comes;
// `*got` is how many arrived (also when it fails). 0, or the errno of the failure.
int readFull(int fd, void* buffer, std::size_t size, std::size_t* got);

// As readFull, from `offset` on with pread(2); the file position stays where it was.
int readFullAt(int fd, void* buffer, std::size_t size, off_t offset, std::size_t* got);

}  // namespace DescriptorIo
