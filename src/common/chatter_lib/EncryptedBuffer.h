#pragma once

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

    void SetEncrypt(bool value) { encrypt = value; }
    bool GetEncrypt() const { return encrypt; }
    void SetTarget(std::ostream* value) { target = value; }
    std::ostream* GetTarget() const { return target; }

    virtual int syncTarget();

protected:
    int sync() override;
    int_type underflow() override;
    int_type uflow() override;
    std::streamsize xsputn(const char_type* text, std::streamsize count) override;
    int_type overflow(int_type c) override;

private:
    void writeEncrypted(const char* text, std::size_t count);

    bool encrypt;
    std::ostream* target;
    const std::string key;
};

} // namespace ChatterLib
