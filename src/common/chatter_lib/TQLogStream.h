#pragma once

#include "common/chatter_lib/EncryptMode.h"
#include "common/chatter_lib/PreparedLine.h"

#include <boost/iostreams/stream.hpp>
#include <boost/iostreams/tee.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>
#include <ostream>
#include <string>

class CircularBuffer;

namespace ChatterLib {

class CircularBufferedStreamBuffer;
class EncryptedBuffer;

using LogTeeDevice = boost::iostreams::tee_device<std::ostream, std::ostream>;

// The output stream behind one log level. Its 4096-byte buffer makes one chunk of each line;
// the chunk goes to the console (or the null stream while "system_log_enable" is off) and,
// plain or encrypted, into the ring of recent lines. Not safe for concurrent use: the
// logging library writes and flushes under its output lock.
class TQLogStream : public boost::iostreams::stream<LogTeeDevice> {
public:
    static constexpr std::streamsize kBufferSize = 4096;

    // An unopened stream with no chain; it accepts no text.
    TQLogStream();
    // `systemLogEnabled` chooses the console side and what mode 0 means; `logKey` is the
    // 16-character log key used while the ring side encrypts.
    TQLogStream(boost::shared_ptr<CircularBuffer> ring, std::ostream& console, bool encrypt,
                bool systemLogEnabled, std::string logKey);
    ~TQLogStream() override;
    TQLogStream(const TQLogStream&) = delete;
    TQLogStream& operator=(const TQLogStream&) = delete;

    // 0: encrypt unless "system_log_enable" is on, 1: encrypt, 2: plain; others throw
    // std::logic_error "unhandled mode: <value>" and change nothing.
    void SetEncryptionMode(EncryptMode mode);
    bool IsEncrypting() const;

    // Without the output lock, from any thread: prepares the ring side of a line that
    // fits the stream's buffer (so it is one chunk) and holds no line feed or NUL;
    // otherwise leaves `prepared` not ready.
    void prepare(const std::string& line, PreparedLine& prepared) const;
    // Under the output lock: whether a prepared ring side can go to ringSide() directly,
    // as the stream's own buffers would have put it there: the stream still encrypts as it
    // did when the line was prepared and writes through its own buffers into its ring.
    bool takesPrepared(const PreparedLine& prepared) const;
    // The ring a prepared ring side goes to.
    CircularBuffer* ringSide() const { return ring.get(); }
    // Under the output lock, for a line whose prepared ring side is taken: the console
    // side of the line, written and flushed (nothing for the null stream).
    void writeConsoleSide(const std::string& line);
    // Under the output lock: one finished line through the stream, an insertion and a
    // flush, to the console and the ring side.
    void writeThrough(const std::string& line);

    boost::shared_ptr<CircularBuffer> GetCircularBuffer() const;
    void SetCircularBuffer(boost::shared_ptr<CircularBuffer> newRing);
    std::ostream* GetTarget() const;
    void SetTarget(std::ostream* target);

private:
    boost::shared_ptr<CircularBuffer> ring;
    std::unique_ptr<CircularBufferedStreamBuffer> ringBuffer;
    std::unique_ptr<std::ostream> ringStream;
    std::unique_ptr<EncryptedBuffer> encryptedBuffer;
    std::unique_ptr<std::ostream> encryptedStream;
    bool systemLogEnabled = false;
    std::ostream* consoleSink = nullptr;
    // The null stream takes everything and keeps nothing: such a console side is skipped.
    bool consoleDiscards = true;
    std::streambuf* ownBuffer = nullptr;
};

}  // namespace ChatterLib
