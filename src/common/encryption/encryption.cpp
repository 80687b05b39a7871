/*
 * Ciphers, digests and Base64 here are thin passes over libcrypto, with each library object held
 * by a unique_ptr so that a throw at any step frees it. encrypt and decrypt share chooseCipher and
 * runCipher, and put Base64 after or before the cipher pass. They differ in how they treat
 * failure: runCipher only reports false, which encrypt turns into an exception and decrypt into an
 * empty text. The two file digests share one read loop, fileDigest.
 */
#include "common/encryption/encryption.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <boost/throw_exception.hpp>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Common {
namespace Encryption {

namespace {

constexpr std::size_t kFileBlockSize = 4096;
// Every cipher here adds at most one block (16 bytes) to its input.
constexpr int kMaxBlockSize = 16;
// decrypt refuses cipher texts and IVs shorter than one AES block, for every cipher.
constexpr std::size_t kMinimumCipherInput = 16;

struct BioFree {
    // Frees the whole chain that starts at this BIO, which matters once
    // b64encode_raw_to_std_string has pushed a second one.
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

struct EncodeContextFree {
    void operator()(EVP_ENCODE_CTX* context) const { EVP_ENCODE_CTX_free(context); }
};
using EncodeContext = std::unique_ptr<EVP_ENCODE_CTX, EncodeContextFree>;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

// Macros, so that the exception records the function that failed, not a helper.
#define TQ_ENCRYPTION_FAIL(text) BOOST_THROW_EXCEPTION(std::logic_error(text))
// std::invalid_argument derives from std::logic_error, so a handler for the latter catches both
// kinds and must come second where they are told apart.
#define TQ_ENCRYPTION_REFUSE(text) BOOST_THROW_EXCEPTION(std::invalid_argument(text))

// A view, not a copy: the pointer holds only while the string lives unchanged.
const unsigned char* bytes(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::string hexDigest(const unsigned char* digest, unsigned length)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (unsigned i = 0; i < length; ++i) {
        text.push_back(kDigits[digest[i] >> 4]);
        text.push_back(kDigits[digest[i] & 0x0F]);
    }
    return text;
}

// Feeds the file to the digest block by block, so memory use does not grow with the file's size.
std::string fileDigest(const std::string& path, const EVP_MD* type)
{
    File file(std::fopen(path.c_str(), "rb"));
    if (!file)
        TQ_ENCRYPTION_FAIL("unable to open file for read");
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), type, nullptr) != 1)
        TQ_ENCRYPTION_FAIL("failed digest init");
    std::vector<unsigned char> block(kFileBlockSize);
    for (;;) {
        // A file of exactly 8192 bytes takes three reads: two full blocks, then one of 0 bytes
        // that sets the end-of-file flag and ends the loop.
        const std::size_t count = std::fread(block.data(), 1, block.size(), file.get());
        if (count > 0 && EVP_DigestUpdate(context.get(), block.data(), count) != 1)
            TQ_ENCRYPTION_FAIL("failed digest update");
        if (count < block.size()) {
            // A short block is the end only when the stream says so; an error (a folder,
            // a failing disk) must not pass for the digest of a shorter file.
            if (std::ferror(file.get()) || !std::feof(file.get()))
                TQ_ENCRYPTION_FAIL("unable to read file");
            break;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        TQ_ENCRYPTION_FAIL("failed digest final");
    return hexDigest(digest, length);
}

// The lengths are minimums for the caller's strings; the cipher reads just that many bytes and
// ignores the rest.
struct CipherChoice {
    const EVP_CIPHER* cipher;
    std::size_t keyLength;
    std::size_t ivLength;
};

// Checks the selector and key for both directions. The IV is left to the callers, because encrypt
// throws for a short one and decrypt returns an empty text.
CipherChoice chooseCipher(int selector, const std::string& key)
{
    CipherChoice choice{};
    switch (selector) {
    case kAes128Cbc: choice = {EVP_aes_128_cbc(), 16, 16}; break;
    case kAes128Cfb: choice = {EVP_aes_128_cfb128(), 16, 16}; break;
    case kDesEde3Cbc: choice = {EVP_des_ede3_cbc(), 24, 8}; break;
    default: TQ_ENCRYPTION_REFUSE("cipher selector must be 0, 1 or 2");
    }
    if (choice.cipher == nullptr)
        TQ_ENCRYPTION_FAIL("cipher not available");
    if (key.size() < choice.keyLength)
        TQ_ENCRYPTION_REFUSE("key shorter than the cipher's key length");
    return choice;
}

int checkedLength(const std::string& text)
{
    // Leaves room for one more block, so that the output length, at most input plus 16, still fits
    // an int.
    if (text.size() > static_cast<std::size_t>(INT_MAX - kMaxBlockSize))
        TQ_ENCRYPTION_REFUSE("text too long for one cipher call");
    return static_cast<int>(text.size());
}

// One whole cipher pass; false when any step fails. `out` receives the output.
bool runCipher(const CipherChoice& choice, bool encrypting, const std::string& key,
               const std::string& iv, const std::string& input, bool noPadding, std::string& out)
{
    // This throws instead of returning false, so an overlong text raises an exception from decrypt
    // as well.
    const int length = checkedLength(input);
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        return false;
    // Only bare pointers are passed and OpenSSL takes the lengths from the cipher, so key and IV
    // must have been checked before this call or it would read past their ends.
    if (EVP_CipherInit_ex(context.get(), choice.cipher, nullptr, bytes(key), bytes(iv),
                          encrypting ? 1 : 0) != 1)
        return false;
    if (EVP_CIPHER_CTX_set_padding(context.get(), noPadding ? 0 : 1) != 1)
        return false;
    // With AES-128-CBC and padding, 20 bytes of input give 16 from the update and 16 from the
    // final step: 32 bytes in a buffer of 36.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(length) + kMaxBlockSize);
    int written = 0;
    if (EVP_CipherUpdate(context.get(), buffer.data(), &written, bytes(input), length) != 1)
        return false;
    int finalWritten = 0;
    // The final step appends the padding when encrypting, and verifies and strips it when
    // decrypting. For the CBC ciphers without padding it fails if a partial block is left over.
    if (EVP_CipherFinal_ex(context.get(), buffer.data() + written, &finalWritten) != 1)
        return false;
    // Assigned only after every step has succeeded, so a failed pass leaves the caller's string
    // untouched.
    out.assign(reinterpret_cast<const char*>(buffer.data()),
               static_cast<std::size_t>(written + finalWritten));
    return true;
}

}  // namespace

std::string random_bytes(unsigned n)
{
    std::string result(n, '\0');
    if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(&result[0]), static_cast<int>(n)) != 1)
        TQ_ENCRYPTION_FAIL("failed random bytes");
    return result;
}

// The bytes 3F A0 with maxDigits 3 and letterBase 'A' give "3FA".
std::string to_hex(const std::string& data, int maxDigits, char letterBase)
{
    std::string text;
    if (maxDigits <= 0)
        return text;
    const std::size_t digits = std::min(2 * data.size(), static_cast<std::size_t>(maxDigits));
    text.reserve(digits);
    auto nibble = [letterBase](unsigned value) {
        return static_cast<char>(value < 10 ? '0' + value : letterBase + (value - 10));
    };
    // The digit count bounds the byte index too: digits is at most twice the data's size, so
    // data[i] stays in range.
    for (std::size_t i = 0; 2 * i < digits; ++i) {
        // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended, which
        // would spoil the high nibble.
        const unsigned byte = static_cast<unsigned char>(data[i]);
        text.push_back(nibble(byte >> 4));
        if (2 * i + 1 < digits)
            text.push_back(nibble(byte & 0x0F));
    }
    return text;
}

// Hashes in one call; empty data is valid and has a digest of its own. For readable text the
// result can go through to_hex.
std::string sha256(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        TQ_ENCRYPTION_FAIL("failed sha256");
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string sha256_file(const std::string& path)
{
    return fileDigest(path, EVP_sha256());
}

std::string md5_file(const std::string& path)
{
    return fileDigest(path, EVP_md5());
}

std::string b64encode_raw_to_std_string(const unsigned char* data, int length)
{
    if (length < 0)
        TQ_ENCRYPTION_REFUSE("negative length");
    if (length == 0)
        return std::string();
    Bio b64(BIO_new(BIO_f_base64()));
    if (!b64)
        TQ_ENCRYPTION_FAIL("failed new b64");
    Bio mem(BIO_new(BIO_s_mem()));
    if (!mem)
        TQ_ENCRYPTION_FAIL("failed new mem");
    // Until the push succeeds each BIO has its own owner. Afterwards freeing b64 frees both, so
    // mem must give up its pointer or the sink would be freed twice.
    if (BIO_push(b64.get(), mem.get()) == nullptr)
        TQ_ENCRYPTION_FAIL("failed b64 mem push");
    BIO* sink = mem.release();  // now freed with the chain
    int written = 0;
    // A write may accept only part of the data, so the loop continues from what was taken.
    while (written < length) {
        const int n = BIO_write(b64.get(), data + written, length - written);
        if (n > 0) {
            written += n;
            continue;
        }
        if (!BIO_should_retry(b64.get()))
            TQ_ENCRYPTION_FAIL("failed b64 enc");
    }
    // The filter holds back an incomplete group until it is flushed; without this step the end of
    // the text, with its padding and line feed, could be missing.
    while (BIO_flush(b64.get()) != 1) {
        if (!BIO_should_retry(b64.get()))
            TQ_ENCRYPTION_FAIL("failed b64 flush");
    }
    char* output = nullptr;
    // The pointer refers to memory owned by the sink, so the text is copied out before the chain
    // is freed on return. Three input bytes give a size of 5: four characters and a line feed.
    const long size = BIO_get_mem_data(sink, &output);
    if (size < 0 || (size > 0 && output == nullptr))
        TQ_ENCRYPTION_FAIL("failed get mem");
    return std::string(output, static_cast<std::size_t>(size));
}

std::string b64decode_to_std_string(const std::string& text)
{
    if (text.empty())
        return std::string();
    // The decoder takes its length as an int.
    if (text.size() >= static_cast<std::size_t>(INT_MAX))
        TQ_ENCRYPTION_REFUSE("text too long");
    // The decoder under OpenSSL's Base64 filter, fed the whole text at once: the filter
    // itself drops a last line without a line feed and cuts long lines short.
    EncodeContext context(EVP_ENCODE_CTX_new());
    if (!context)
        TQ_ENCRYPTION_FAIL("failed new b64");
    EVP_DecodeInit(context.get());
    // Three bytes for every four characters, and room for the decoder's last group.
    std::string decoded(text.size() / 4 * 3 + 3, '\0');
    unsigned char* out = reinterpret_cast<unsigned char*>(&decoded[0]);
    int written = 0;
    // Only a negative result is an error; 0 means that the end of the data was seen and 1 that
    // more may follow.
    if (EVP_DecodeUpdate(context.get(), out, &written, bytes(text), static_cast<int>(text.size())) <
        0)
        TQ_ENCRYPTION_FAIL("failed base64 enc");
    int finalWritten = 0;
    // Catches a group cut short, which the update alone may leave pending.
    if (EVP_DecodeFinal(context.get(), out + written, &finalWritten) != 1)
        TQ_ENCRYPTION_FAIL("failed base64 enc");
    // Cuts the zero-filled estimate to the real length: "YWI=" reserves 6 bytes and keeps 2.
    decoded.resize(static_cast<std::size_t>(written + finalWritten));
    return decoded;
}

std::string encrypt(const std::string& key, const std::string& iv, const std::string& plain,
                    bool noPadding, bool base64, int cipher)
{
    const CipherChoice choice = chooseCipher(cipher, key);
    if (iv.size() < choice.ivLength)
        TQ_ENCRYPTION_REFUSE("initialisation vector shorter than the cipher's block");
    std::string out;
    if (!runCipher(choice, true, key, iv, plain, noPadding, out))
        TQ_ENCRYPTION_FAIL("failed encrypt");
    if (!base64)
        return out;
    // The cast cannot overflow, since checkedLength capped the input at INT_MAX - 16 and the
    // cipher adds at most 16.
    return b64encode_raw_to_std_string(bytes(out), static_cast<int>(out.size()));
}

std::string decrypt(const std::string& key, const std::string& iv, const std::string& cipherText,
                    bool noPadding, bool base64, int cipher)
{
    // Checked before the text, so a bad selector or short key throws even when the input is too
    // short to decrypt.
    const CipherChoice choice = chooseCipher(cipher, key);
    const std::string input = base64 ? b64decode_to_std_string(cipherText) : cipherText;
    // The length is measured after Base64 decoding, on the raw cipher bytes.
    if (input.size() < kMinimumCipherInput || iv.size() < kMinimumCipherInput)
        return std::string();
    std::string out;
    // A valid cipher text of an empty plain text also decrypts to an empty string, so callers
    // cannot take an empty result as proof of failure.
    if (!runCipher(choice, false, key, iv, input, noPadding, out))
        return std::string();
    return out;
}

}  // namespace Encryption
}  // namespace Common
