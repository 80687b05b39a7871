#include "common/chatter_lib/ChatterAes.h"

#include <openssl/evp.h>
#include <boost/throw_exception.hpp>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace ChatterLib {
namespace detail {

namespace {

constexpr int kAesBlockSize = 16;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char* keyBytes(const std::string& key)
{
    return reinterpret_cast<const unsigned char*>(key.data());
}

// Steps 2 to 5 of the encryption; `out` must have room for `length` + one block.
int encryptBlocks(unsigned char* out, const unsigned char* in, int length, const std::string& key,
                  const EVP_CIPHER* cipher = nullptr)
{
    CipherContext context(EVP_CIPHER_CTX_new());
    // The same 16 bytes are key and IV, so a key of any other length cannot be used.
    if (!context || key.size() != kLogKeyLength ||
        EVP_EncryptInit_ex(context.get(), cipher ? cipher : EVP_aes_128_cbc(), nullptr,
                           keyBytes(key), keyBytes(key)) != 1) {
        return -2;
    }
    if (EVP_CIPHER_CTX_set_padding(context.get(), 1) != 1)
        return -3;
    int written = 0;
    if (EVP_EncryptUpdate(context.get(), out, &written, in, length) != 1)
        return -4;
    int finalWritten = 0;
    if (EVP_EncryptFinal_ex(context.get(), out + written, &finalWritten) != 1)
        return -5;
    return written + finalWritten;
}

// The decryption steps; `out` must have room for `length` + one block.
int decryptBlocks(unsigned char* out, const unsigned char* in, int length, const std::string& key)
{
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || key.size() != kLogKeyLength ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, keyBytes(key),
                           keyBytes(key)) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 1) != 1) {
        return -4;
    }
    int written = 0;
    if (EVP_DecryptUpdate(context.get(), out, &written, in, length) != 1)
        return -5;
    int finalWritten = 0;
    if (EVP_DecryptFinal_ex(context.get(), out + written, &finalWritten) != 1)
        return -6;
    return written + finalWritten;
}

bool isBase64Character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// EVP_DecodeBlock skips blanks and accepts padding in the middle of its input, so the
// text is checked first: whole groups of four, alphabet only, at most two '=' at the end.
bool isStrictBase64(const std::string& text)
{
    if (text.size() % 4 != 0)
        return false;
    std::size_t end = text.size();
    int padding = 0;
    while (end > 0 && text[end - 1] == '=' && padding < 2) {
        --end;
        ++padding;
    }
    for (std::size_t i = 0; i < end; ++i) {
        if (!isBase64Character(text[i]))
            return false;
    }
    return true;
}

}  // namespace

std::string encrypt_aes(const std::string& plain, const std::string& key)
{
    return encrypt_aes(plain, key, nullptr);
}

std::string encrypt_aes(const std::string& plain, const std::string& key,
                        const evp_cipher_st* algorithm)
{
    if (plain.empty())
        return std::string();
    unsigned char cipher[kCipherBufferSize];
    const int length = static_cast<int>(std::min(plain.size(), kMaxPlainChunk));
    const int code = encryptBlocks(cipher, reinterpret_cast<const unsigned char*>(plain.data()),
                                   length, key, algorithm);
    if (code < 0)
        BOOST_THROW_EXCEPTION(std::logic_error("fail eijhshe " + std::to_string(code)));
    return b64encode_raw_to_std_string(cipher, code);
}

std::string decrypt_aes(const std::string& line, const std::string& key)
{
    if (line.empty())
        return std::string();
    const std::string cipher = b64decode_to_std_string(line);
    if (cipher.empty())
        BOOST_THROW_EXCEPTION(std::logic_error("fail ehwqa34y"));
    int code = 0;
    unsigned char plain[kCipherBufferSize + kAesBlockSize];
    if (cipher.size() > kCipherBufferSize)
        code = -1;
    else if (cipher.size() % kAesBlockSize != 0)
        code = -2;
    else
        code = decryptBlocks(plain, reinterpret_cast<const unsigned char*>(cipher.data()),
                             static_cast<int>(cipher.size()), key);
    if (code < 0)
        BOOST_THROW_EXCEPTION(std::logic_error("fail qwef23 " + std::to_string(code)));
    return std::string(reinterpret_cast<const char*>(plain), static_cast<std::size_t>(code));
}

std::string b64encode_raw_to_std_string(const unsigned char* data, int length)
{
    if (length <= 0)
        return std::string();
    // Four characters per started group of three bytes, plus the NUL EVP_EncodeBlock writes.
    std::string text(4 * ((static_cast<std::size_t>(length) + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]), data, length);
    if (written < 0)
        BOOST_THROW_EXCEPTION(std::logic_error("failed b64 enc"));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::string b64decode_to_std_string(const std::string& text)
{
    if (text.empty())
        return std::string();
    // One decode of the whole text instead of a chain of Base64 and memory filters: there is
    // no filter or buffer to make, so "failed new b64", "failed new mem", "failed new buf" and
    // "failed b64 mem push" cannot occur. Nor is the result cut to the filter's one read of
    // 8192 bytes: a longer line decodes whole, so that decrypt_aes refuses it as too long
    // (-1) instead of trying the first 8192 bytes as a shorter cipher text.
    // Like OpenSSL's Base64 filter, a text that is not Base64 decodes to nothing.
    if (!isStrictBase64(text))
        return std::string();
    std::vector<unsigned char> bytes(text.size() / 4 * 3 + 1);
    const int written =
        EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
    if (written < 0)
        BOOST_THROW_EXCEPTION(std::logic_error("failed base64 enc"));
    // EVP_DecodeBlock counts the bytes that the padding characters stand in for.
    std::size_t length = static_cast<std::size_t>(written);
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        --length;
    return std::string(reinterpret_cast<const char*>(bytes.data()), length);
}

int encrypt_raw(unsigned char* out, int capacity, const unsigned char* in, int length,
                const std::string& key)
{
    if (length == 0)
        return 0;
    if (capacity < 2 * kAesBlockSize)
        return -1;
    // Leave room for the padding: at most one block is added.
    if (length >= capacity - (kAesBlockSize - 1))
        length = capacity - kAesBlockSize;
    return encryptBlocks(out, in, length, key);
}

int decrypt_raw(unsigned char* out, int capacity, const unsigned char* in, int length,
                const std::string& key)
{
    if (length == 0)
        return 0;
    if (capacity < length)
        return -1;
    if (length % kAesBlockSize != 0)
        return -2;
    // OpenSSL may need one block beyond the plain text while it checks the padding.
    std::vector<unsigned char> plain(static_cast<std::size_t>(length) + kAesBlockSize);
    const int code = decryptBlocks(plain.data(), in, length, key);
    if (code < 0)
        return code;
    std::copy(plain.begin(), plain.begin() + code, out);
    return code;
}

}  // namespace detail
}  // namespace ChatterLib
