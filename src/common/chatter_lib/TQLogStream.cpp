#include "common/chatter_lib/TQLogStream.h"

#include "common/chatter_lib/CircularBuffer.h"
#include "common/chatter_lib/CircularBufferedStreamBuffer.h"
#include "common/chatter_lib/EncryptedBuffer.h"
#include "common/chatter_lib/NullBuffer.h"

#include <boost/throw_exception.hpp>

#include <stdexcept>

namespace ChatterLib {

TQLogStream::TQLogStream()
{
    // Writing into an unopened Boost stream buffer would reach a device that is not there.
    // Without a buffer the stream stays bad, even across clear().
    std::basic_ios<char>::rdbuf(nullptr);
}

TQLogStream::TQLogStream(boost::shared_ptr<CircularBuffer> ring, std::ostream& console, bool encrypt,
                         bool systemLogEnabled, std::string logKey)
    : ring(std::move(ring))
    , systemLogEnabled(systemLogEnabled)
{
    ringBuffer = std::make_unique<CircularBufferedStreamBuffer>(this->ring);
    ringStream = std::make_unique<std::ostream>(ringBuffer.get());
    encryptedBuffer = std::make_unique<EncryptedBuffer>(ringStream.get(), encrypt, std::move(logKey));
    encryptedStream = std::make_unique<std::ostream>(encryptedBuffer.get());
    std::ostream& consoleSink = systemLogEnabled ? console : nullStream();
    open(LogTeeDevice(consoleSink, *encryptedStream), kBufferSize);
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
    case DefaultEncrypted:
        encrypt = !systemLogEnabled;
        break;
    case EncryptAll:
        encrypt = true;
        break;
    case EncryptNone:
        encrypt = false;
        break;
    default:
        BOOST_THROW_EXCEPTION(std::logic_error("unhandled mode: " + std::to_string(static_cast<int>(mode))));
    }
    if (encryptedBuffer)
        encryptedBuffer->SetEncrypt(encrypt);
}

bool TQLogStream::IsEncrypting() const
{
    return encryptedBuffer && encryptedBuffer->GetEncrypt();
}

boost::shared_ptr<CircularBuffer> TQLogStream::GetCircularBuffer() const
{
    return ring;
}

void TQLogStream::SetCircularBuffer(boost::shared_ptr<CircularBuffer> newRing)
{
    ring = std::move(newRing);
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

} // namespace ChatterLib
