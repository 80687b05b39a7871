/*
 * Builds a stream whose text splits at a tee: one side goes to the console or a null stream, the
 * other through an encrypting stage into the ring. A line takes one of two routes. writeThrough
 * sends it down the whole chain under the output lock. Or prepare makes the ring entries before
 * the lock, and once takesPrepared has agreed under the lock, writeConsoleSide does the console
 * half and the entries go straight to ringSide(). A change of encryption or target in between
 * makes takesPrepared refuse.
 */
#include "common/chatter_lib/TQLogStream.h"

#include "common/chatter_lib/CircularBuffer.h"
#include "common/chatter_lib/CircularBufferedStreamBuffer.h"
#include "common/chatter_lib/EncryptedBuffer.h"
#include "common/chatter_lib/NullBuffer.h"

#include <boost/throw_exception.hpp>

#include <cstring>
#include <new>
#include <stdexcept>

namespace ChatterLib {

TQLogStream::TQLogStream()
{
    // Writing into an unopened Boost stream buffer would reach a device that is not there.
    // Without a buffer the stream stays bad, even across clear().
    std::basic_ios<char>::rdbuf(nullptr);
}

TQLogStream::TQLogStream(boost::shared_ptr<CircularBuffer> ring, std::ostream& console,
                         bool encrypt, bool systemLogEnabled, std::string logKey)
    : ring(std::move(ring)), systemLogEnabled(systemLogEnabled)
{
    // The chain is built from the ring outwards, since each stage takes a pointer to the one
    // before. `this->ring` is needed because the parameter of the same name has already been moved
    // from.
    ringBuffer = std::make_unique<CircularBufferedStreamBuffer>(this->ring);
    ringStream = std::make_unique<std::ostream>(ringBuffer.get());
    encryptedBuffer =
        std::make_unique<EncryptedBuffer>(ringStream.get(), encrypt, std::move(logKey));
    encryptedStream = std::make_unique<std::ostream>(encryptedBuffer.get());
    consoleSink = systemLogEnabled ? &console : &nullStream();
    consoleDiscards = consoleSink == &nullStream();
    open(LogTeeDevice(*consoleSink, *encryptedStream), kBufferSize);
    // Remembered so that takesPrepared can tell when somebody has since put another buffer on this
    // stream.
    ownBuffer = std::ostream::rdbuf();
}

TQLogStream::~TQLogStream()
{
    // Flushes what is still buffered through the chain before the chain goes away.
    try {
        if (is_open())
            close();
    } catch (...) {
    }
}

void TQLogStream::SetEncryptionMode(EncryptMode mode)
{
    bool encrypt = false;
    switch (mode) {
    case DefaultEncrypted: encrypt = !systemLogEnabled; break;
    case EncryptAll: encrypt = true; break;
    case EncryptNone: encrypt = false; break;
    default:
        BOOST_THROW_EXCEPTION(
            std::logic_error("unhandled mode: " + std::to_string(static_cast<int>(mode))));
    }
    // Reached only with a valid mode, so a bad one throws before anything changes, even on a
    // stream without a chain.
    if (encryptedBuffer)
        encryptedBuffer->SetEncrypt(encrypt);
}

bool TQLogStream::IsEncrypting() const
{
    return encryptedBuffer && encryptedBuffer->GetEncrypt();
}

void TQLogStream::prepare(const std::string& line, PreparedLine& prepared) const
{
    prepared.ready = false;
    if (!encryptedBuffer || line.empty() || line.size() > static_cast<std::size_t>(kBufferSize))
        return;
    prepared.encrypted = encryptedBuffer->GetEncrypt();
    std::string cipher;
    if (prepared.encrypted)
        cipher = encryptedBuffer->encryptChunk(line.data(), line.size());
    // The check below runs on the text that would enter the ring: with encryption on, that is the
    // cipher and not the line.
    const std::string& text = prepared.encrypted ? cipher : line;
    // The ring side cuts a chunk at line feeds and a ring entry ends at a NUL.
    if (std::memchr(text.data(), '\n', text.size()) || std::memchr(text.data(), '\0', text.size()))
        return;
    try {
        // One byte more than the text, for the NUL that ends an entry: "abc" takes 4 bytes.
        prepared.entry = std::make_unique<char[]>(text.size() + 1);
        std::memcpy(prepared.entry.get(), text.c_str(), text.size() + 1);
        // The parentheses are implied by make_unique: the single byte starts as zero, which makes
        // this an empty entry.
        if (prepared.encrypted)
            prepared.lineBreak = std::make_unique<char[]>(1);
    } catch (const std::bad_alloc&) {
        return;
    }
    prepared.ready = true;
}

bool TQLogStream::takesPrepared(const PreparedLine& prepared) const
{
    return prepared.ready && ring && ownBuffer && std::ostream::rdbuf() == ownBuffer &&
           prepared.encrypted == IsEncrypting() &&
           encryptedBuffer->GetTarget() == ringStream.get() && ringBuffer->feeds(ring.get());
}

void TQLogStream::writeConsoleSide(const std::string& line)
{
    if (rdstate() != goodbit)
        clear();
    if (consoleDiscards)
        return;
    consoleSink->write(line.data(), static_cast<std::streamsize>(line.size()));
    consoleSink->flush();
}

void TQLogStream::writeThrough(const std::string& line)
{
    // Without this, a failure on an earlier line would leave the stream bad and this line would be
    // silently dropped.
    clear();
    write(line.data(), static_cast<std::streamsize>(line.size()));
    flush();
}

boost::shared_ptr<CircularBuffer> TQLogStream::GetCircularBuffer() const
{
    return ring;
}

void TQLogStream::SetCircularBuffer(boost::shared_ptr<CircularBuffer> newRing)
{
    ring = std::move(newRing);
    // The ring buffer holds its own reference, so both must change together; otherwise `feeds`
    // would fail in takesPrepared.
    if (ringBuffer)
        ringBuffer->SetCircularBuffer(ring);
}

std::ostream* TQLogStream::GetTarget() const
{
    return encryptedBuffer ? encryptedBuffer->GetTarget() : nullptr;
}

void TQLogStream::SetTarget(std::ostream* target)
{
    if (encryptedBuffer)
        encryptedBuffer->SetTarget(target);
}

}  // namespace ChatterLib
