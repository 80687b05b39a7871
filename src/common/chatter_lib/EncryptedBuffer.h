#pragma once

#include "common/chatter_lib/LogCipher.h"

#include <atomic>
#include <ostream>
#include <streambuf>
#include <string>

namespace ChatterLib {

// Between a log stream and its ring side: passes each chunk on unchanged, or, while `encrypt`
// is set, as one AES-encrypted Base64 line followed by a line break. A chunk that cannot be
// encrypted is replaced by the marker "!! encryption error !!" and is never passed on in clear;
// the buffer itself keeps working, so the next chunk is handled normally.
class EncryptedBuffer : public std::streambuf {
public:
    static constexpr const char* kEncryptionErrorMarker = "!! encryption error !!";

    // `key` is the 16-character log key; any other length makes every encryption fail.
    EncryptedBuffer(std::ostream* target, bool encrypt, std::string key);
    ~EncryptedBuffer() override;

    // The flag changes under the library's output lock but is read before it is taken
    // (for encryption ahead of the lock), hence atomic.
    void SetEncrypt(bool value) { encrypt.store(value, std::memory_order_relaxed); }
    bool GetEncrypt() const { return encrypt.load(std::memory_order_relaxed); }
    void SetTarget(std::ostream* value) { target = value; }
    std::ostream* GetTarget() const { return target; }

    virtual int syncTarget();

    // The ring-side text of one chunk as `xsputn` makes it while encrypting, without
    // touching the buffer's state, so any thread may call it: the Base64 line, or the
    // error marker when it cannot be encrypted.
    std::string encryptChunk(const char* text, std::size_t count) const;

protected:
    int sync() override;
    int_type underflow() override;
    int_type uflow() override;
    std::streamsize xsputn(const char_type* text, std::streamsize count) override;
    int_type overflow(int_type c) override;

private:
    void writeEncrypted(const char* text, std::size_t count);

    std::atomic<bool> encrypt;
    std::ostream* target;
    const std::string key;
    const LogCipher cipher;
};

}  // namespace ChatterLib
