#include "common/chatter_lib/EncryptedBuffer.h"

#include "common/chatter_lib/ChatterAes.h"

namespace ChatterLib {

EncryptedBuffer::EncryptedBuffer(std::ostream* target, bool encrypt, std::string key)
    : encrypt(encrypt), target(target), key(std::move(key))
{
}

EncryptedBuffer::~EncryptedBuffer()
{
    if (target)
        target->flush();
}

int EncryptedBuffer::syncTarget()
{
    if (target)
        target->flush();
    return 0;
}

int EncryptedBuffer::sync()
{
    return syncTarget();
}

EncryptedBuffer::int_type EncryptedBuffer::underflow()
{
    return traits_type::eof();
}

EncryptedBuffer::int_type EncryptedBuffer::uflow()
{
    return traits_type::eof();
}

std::streamsize EncryptedBuffer::xsputn(const char_type* text, std::streamsize count)
{
    if (count <= 0 || !target)
        return count > 0 ? count : 0;
    // The ring side must keep taking lines after any earlier trouble.
    target->clear();
    if (!GetEncrypt()) {
        target->write(text, count);
        return count;
    }
    writeEncrypted(text, static_cast<std::size_t>(count));
    return count;
}

EncryptedBuffer::int_type EncryptedBuffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    // A single character is a chunk like any other.
    const char character = traits_type::to_char_type(c);
    xsputn(&character, 1);
    return c;
}

std::string EncryptedBuffer::encryptChunk(const char* text, std::size_t count) const
{
    try {
        return detail::encrypt_aes(std::string(text, count), key, cipher.get());
    } catch (...) {
        return kEncryptionErrorMarker;
    }
}

void EncryptedBuffer::writeEncrypted(const char* text, std::size_t count)
{
    try {
        const std::string line = detail::encrypt_aes(std::string(text, count), key, cipher.get());
        *target << line << std::endl;
    } catch (...) {
        // The failure is reported in the ring and goes no further: a log stream that saw it
        // would otherwise refuse every later line of the run.
        target->clear();
        *target << kEncryptionErrorMarker << std::endl;
    }
}

}  // namespace ChatterLib
