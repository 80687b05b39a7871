#pragma once

// A runtime-library stream that reports every transfer with an error code (DiskIO.h:
// kSuccess, kEndOfFile, ...) written through an optional out-pointer; no pointer, no
// report. None of the stream functions throws.

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <cstdio>
#include <string>

namespace Common {
namespace DiskIO {

class FileIO {
public:
    // The read-size hint of a file that is empty or whose size is unknown, and the
    // largest chunk read_string asks for at once.
    static constexpr std::uint64_t kDefaultReadSize = 67108864;  // 64 MiB
    static constexpr std::uint64_t kMaxLineLength = 0x40000000;  // 1 GiB

    // Origins of seek.
    static constexpr int kFromCurrent = 0;
    static constexpr int kFromBeginning = 1;
    static constexpr int kFromEnd = 2;

    // Opens a UTF-8 path with an fopen mode ("rb", "wb", "wbx", ...). Failure: an empty
    // pointer and the code of error_from_errno; a folder opened for reading is refused
    // with EISDIR (code 4), as on Windows.
    static boost::shared_ptr<FileIO> open(const std::string& path, const std::string& mode,
                                          int* error = nullptr);

    ~FileIO();
    FileIO(const FileIO&) = delete;
    FileIO& operator=(const FileIO&) = delete;

    // One fread of `count` bytes; returns the bytes read. 0 for all of them, else 1 at the
    // end of the file, 2 on a stream error, 3 otherwise.
    std::uint64_t read(void* buffer, std::uint64_t count, int* error = nullptr);
    // Up to `count` bytes as a text; codes as read, 8 when the text cannot grow.
    std::string read_string(std::uint64_t count, int* error = nullptr);
    // Characters up to (not including) a line feed or the end of the file; a carriage
    // return is kept. 1 when the end was hit (also after characters), 2 on a stream
    // error, 9 when `limit` characters were read without a line feed, else 0.
    std::string read_line(int* error = nullptr, std::uint64_t limit = kMaxLineLength);
    // One fwrite; returns the bytes written. 0 for all of them, 2 on a stream error, 3
    // otherwise.
    std::uint64_t write(const void* buffer, std::uint64_t count, int* error = nullptr);
    std::uint64_t write(const std::string& text, int* error = nullptr);
    // Moves to `offset` from the origin (kFromCurrent, kFromBeginning, kFromEnd): 0 on
    // success, 2 on a stream error, 3 otherwise; 7 for an unknown origin.
    void seek(int origin, std::int64_t offset, int* error = nullptr);
    // The position, -1 on failure.
    std::int64_t tell();
    // fflush, and fsync of the file's data (sync): 0 or the code of errno.
    int flush();
    int sync();
    // Closes the stream once: 0 or the code of errno; every later call, and every
    // transfer after it, gives 7. The destructor closes a stream still open.
    int close();

    bool is_open() const { return stream != nullptr; }
    std::uint64_t read_size_hint() const { return readSizeHint; }

private:
    FileIO(std::FILE* stream, std::uint64_t readSizeHint);
    int streamCode(int shortCode) const;

    std::FILE* stream;
    std::uint64_t readSizeHint;
};

}  // namespace DiskIO
}  // namespace Common
