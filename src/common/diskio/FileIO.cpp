/*
 * Wraps a C stream in an object that owns it and reports results as DiskIO codes instead of
 * throwing on stream failures. `open` makes the object and picks a read size from the file's size,
 * which read_string uses for its first chunk. The public calls share one stream position and check
 * for a closed stream first. After `close` they report kOtherFailure, or -1 from `tell`. Transfers
 * that come up short are explained by streamCode from the stream's flags.
 */
#include "common/diskio/FileIO.h"

#include "common/diskio/DiskIO.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <limits>
#include <new>
#include <stdexcept>

namespace Common {
namespace DiskIO {

namespace {

void report(int* error, int code)
{
    if (error != nullptr)
        *error = code;
}

bool readsOnly(const std::string& mode)
{
    // "r" and "rb" pass, "r+" does not. `open` needs this because fopen can succeed on a folder
    // when only reading, while modes that write fail by themselves.
    return mode.find_first_of("wa+") == std::string::npos;
}

}  // namespace

FileIO::FileIO(std::FILE* stream, std::uint64_t readSizeHint)
    : stream(stream), readSizeHint(readSizeHint)
{
}

FileIO::~FileIO()
{
    // The result of this last flush is lost. Call `close` first where a failed write must be
    // noticed.
    if (stream != nullptr)
        std::fclose(stream);
}

boost::shared_ptr<FileIO> FileIO::open(const std::string& path, const std::string& mode, int* error)
{
    std::FILE* file = std::fopen(path.c_str(), mode.c_str());
    if (file == nullptr) {
        report(error, error_from_errno(errno));
        return {};
    }
    // The size for the hint comes from the open stream itself: no second look at the
    // path, and nothing here can throw.
    struct stat status;
    const bool known = ::fstat(::fileno(file), &status) == 0;
    if (known && S_ISDIR(status.st_mode) && readsOnly(mode)) {
        std::fclose(file);
        report(error, error_from_errno(EISDIR));
        return {};
    }
    std::uint64_t hint = kDefaultReadSize;
    // Pipes and some special files report size 0 although they hold data, so they keep the
    // default.
    if (known && status.st_size > 0)
        hint = static_cast<std::uint64_t>(status.st_size);
    boost::shared_ptr<FileIO> opened;
    try {
        opened.reset(new FileIO(file, hint));
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        report(error, kOutOfMemory);
        return {};
    }
    report(error, kSuccess);
    return opened;
}

int FileIO::streamCode(int shortCode) const
{
    // Meaningful only after a short transfer, with an open stream. End of file is tested first and
    // wins if both flags are set.
    if (std::feof(stream))
        return kEndOfFile;
    if (std::ferror(stream))
        return kStreamError;
    return shortCode;
}

std::uint64_t FileIO::read(void* buffer, std::uint64_t count, int* error)
{
    if (stream == nullptr) {
        report(error, kOtherFailure);
        return 0;
    }
    const std::size_t done = std::fread(buffer, 1, count, stream);
    report(error, done == count ? kSuccess : streamCode(kShortTransfer));
    return done;
}

std::string FileIO::read_string(std::uint64_t count, int* error)
{
    std::string text;
    if (stream == nullptr) {
        report(error, kOtherFailure);
        return text;
    }
    if (count == 0) {
        report(error, kSuccess);
        return text;
    }
    std::uint64_t total = 0;
    // One byte more than the expected size lets the first read run into the end of the file. With
    // 100 bytes in the file and a count of 1000, the chunk is 101, fread gives 100, and the call
    // ends with kEndOfFile after a single read.
    std::uint64_t chunk = std::min(count, readSizeHint + 1);
    for (;;) {
        try {
            // Written as a subtraction because total + chunk could overflow; total never exceeds
            // max_size, so this side cannot wrap.
            if (chunk > text.max_size() - total)
                throw std::length_error("read_string");
            text.resize(static_cast<std::size_t>(total + chunk));
        } catch (const std::exception&) {
            // std::bad_alloc or std::length_error: keep what was read.
            text.resize(static_cast<std::size_t>(total));
            report(error, kOutOfMemory);
            return text;
        }
        const std::size_t done =
            std::fread(&text[static_cast<std::size_t>(total)], 1, chunk, stream);
        if (done < chunk) {
            // Cuts off the zero bytes that resize added beyond what was really read.
            text.resize(static_cast<std::size_t>(total + done));
            report(error, streamCode(kShortTransfer));
            return text;
        }
        total += chunk;
        if (total >= count) {
            report(error, kSuccess);
            return text;
        }
        // Later chunks are capped, so a huge count does not reserve memory far ahead of the data
        // that arrives.
        chunk = std::min(count - total, kDefaultReadSize);
    }
}

std::string FileIO::read_line(int* error, std::uint64_t limit)
{
    std::string line;
    if (stream == nullptr) {
        report(error, kOtherFailure);
        return line;
    }
    // At the limit the rest stays in the stream: with limit 3, "abcdef" gives "abc" and the next
    // call starts at "d".
    while (line.size() < limit) {
        const int c = std::getc(stream);
        if (c == EOF) {
            // A last line without a line feed is returned together with kEndOfFile, so callers
            // should look at the text before they stop.
            report(error, streamCode(kShortTransfer));
            return line;
        }
        // Only the line feed is dropped; a carriage return before it stays in the text.
        if (c == '\n') {
            report(error, kSuccess);
            return line;
        }
        try {
            line.push_back(static_cast<char>(c));
        } catch (const std::exception&) {
            report(error, kOutOfMemory);
            return line;
        }
    }
    report(error, kLineTooLong);
    return line;
}

std::uint64_t FileIO::write(const void* buffer, std::uint64_t count, int* error)
{
    if (stream == nullptr) {
        report(error, kOtherFailure);
        return 0;
    }
    const std::size_t done = std::fwrite(buffer, 1, count, stream);
    // Success means that the stream accepted the bytes. They may still be in its buffer, and a
    // full disk may show up only in `flush`, `sync` or `close`.
    report(error, done == count ? kSuccess : (std::ferror(stream) ? kStreamError : kShortTransfer));
    return done;
}

std::uint64_t FileIO::write(const std::string& text, int* error)
{
    return write(text.data(), text.size(), error);
}

void FileIO::seek(int origin, std::int64_t offset, int* error)
{
    if (stream == nullptr) {
        report(error, kOtherFailure);
        return;
    }
    int whence = SEEK_SET;
    switch (origin) {
    case kFromCurrent: whence = SEEK_CUR; break;
    case kFromBeginning: whence = SEEK_SET; break;
    case kFromEnd: whence = SEEK_END; break;
    // An unknown origin leaves the position untouched.
    default: report(error, kOtherFailure); return;
    }
    // A successful seek also clears the end-of-file flag, so reading can go on after the end was
    // reached.
    if (::fseeko(stream, static_cast<off_t>(offset), whence) == 0) {
        report(error, kSuccess);
        return;
    }
    report(error, std::ferror(stream) ? kStreamError : kShortTransfer);
}

std::int64_t FileIO::tell()
{
    if (stream == nullptr)
        return -1;
    return static_cast<std::int64_t>(::ftello(stream));
}

int FileIO::flush()
{
    if (stream == nullptr)
        return kOtherFailure;
    return std::fflush(stream) == 0 ? kSuccess : error_from_errno(errno);
}

int FileIO::sync()
{
    if (stream == nullptr)
        return kOtherFailure;
    // The order matters: fsync covers only what the system already has, so the stream's own buffer
    // must go out first. If fflush fails, fsync is skipped and errno still describes the flush.
    if (std::fflush(stream) != 0 || ::fsync(::fileno(stream)) != 0)
        return error_from_errno(errno);
    return kSuccess;
}

int FileIO::close()
{
    if (stream == nullptr)
        return kOtherFailure;
    // fclose releases the stream even when it fails, so it is never called again.
    std::FILE* closing = stream;
    // Cleared before fclose, so later calls and the destructor find no stream even if closing
    // fails.
    stream = nullptr;
    return std::fclose(closing) == 0 ? kSuccess : error_from_errno(errno);
}

}  // namespace DiskIO
}  // namespace Common
