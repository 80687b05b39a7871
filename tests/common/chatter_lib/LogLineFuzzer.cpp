// libFuzzer target over the encrypted log line: its reader (Base64, then AES-128-CBC with
// PKCS#7 padding) takes lines from the ring dump and crash reports, which may be cut or
// edited, and its writer takes any chunk of log text.
//
// The input is tried three ways, each checked against a decoder written here (RFC 4648
// Base64, OpenSSL's cipher called directly):
//   - as a line: decrypt_aes returns the plain text exactly when the line is padded
//     Base64 of whole cipher blocks (at most 8192 bytes) with good padding, and otherwise
//     throws std::logic_error with the text that names the failure; nothing else leaves;
//   - as a chunk: encrypt_aes gives one line without a line break, of the length the
//     first 8176 bytes need, which decrypts to those bytes;
//   - as cipher bytes: their Base64 line decrypts as OpenSSL decrypts them, and what
//     decrypts encrypts to the same line again.

#include "common/chatter_lib/ChatterAes.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// Any 16 characters do: the key comes from the deployment, this one only from here.
const std::string kKey = "fuzz-log-key-016";
constexpr std::size_t kBlock = 16;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void check(bool condition)
{
    if (!condition)
        std::abort();
}

int sextet(char c)
{
    const char* at = std::find(kAlphabet, kAlphabet + 64, c);
    return at == kAlphabet + 64 ? -1 : static_cast<int>(at - kAlphabet);
}

// Padded Base64 in whole groups of four; nothing for anything else.
std::optional<std::string> base64Decode(const std::string& text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int value = sextet(text[i]);
        if (value < 0)
            return std::nullopt;
        bits = bits << 6 | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            out.push_back(static_cast<char>(bits >> 16));
            out.push_back(static_cast<char>(bits >> 8));
            out.push_back(static_cast<char>(bits));
            bits = 0;
            count = 0;
        }
    }
    if (count == 3) {
        bits <<= 6;
        out.push_back(static_cast<char>(bits >> 16));
        out.push_back(static_cast<char>(bits >> 8));
    } else if (count == 2) {
        bits <<= 12;
        out.push_back(static_cast<char>(bits >> 16));
    }
    return out;
}

std::string base64Encode(const std::string& bytes)
{
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t bits = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            bits |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            bits |= static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(kAlphabet[bits >> 18 & 63]);
        out.push_back(kAlphabet[bits >> 12 & 63]);
        out.push_back(i + 1 < bytes.size() ? kAlphabet[bits >> 6 & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? kAlphabet[bits & 63] : '=');
    }
    return out;
}

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// OpenSSL's own decryption with the key as key and IV; nothing when the padding is bad.
std::optional<std::string> opensslDecrypt(const std::string& cipher)
{
    std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context(EVP_CIPHER_CTX_new());
    const auto* key = reinterpret_cast<const unsigned char*>(kKey.data());
    check(context && EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key, key) == 1);
    std::string plain(cipher.size() + kBlock, '\0');
    int written = 0;
    int last = 0;
    check(EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(&plain[0]), &written,
                            reinterpret_cast<const unsigned char*>(cipher.data()),
                            static_cast<int>(cipher.size())) == 1);
    if (EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(&plain[0]) + written,
                            &last) != 1)
        return std::nullopt;
    plain.resize(static_cast<std::size_t>(written + last));
    return plain;
}

// The text decrypt_aes must throw for a line, or nothing when it must succeed.
std::optional<std::string> expectedFailure(const std::string& line)
{
    if (line.empty())
        return std::nullopt;
    const std::optional<std::string> cipher = base64Decode(line);
    if (!cipher || cipher->empty())
        return std::string("fail ehwqa34y");
    if (cipher->size() > ChatterLib::detail::kCipherBufferSize)
        return std::string("fail qwef23 -1");
    if (cipher->size() % kBlock != 0)
        return std::string("fail qwef23 -2");
    if (!opensslDecrypt(*cipher))
        return std::string("fail qwef23 -6");
    return std::nullopt;
}

void checkLine(const std::string& line)
{
    const std::optional<std::string> failure = expectedFailure(line);
    std::string plain;
    try {
        plain = ChatterLib::detail::decrypt_aes(line, kKey);
    } catch (const std::logic_error& error) {
        check(failure && *failure == error.what());
        return;
    }
    check(!failure);
    check(line.empty() ? plain.empty() : plain == *opensslDecrypt(*base64Decode(line)));
}

void checkChunk(const std::string& chunk)
{
    const std::string line = ChatterLib::detail::encrypt_aes(chunk, kKey);
    const std::size_t kept = std::min(chunk.size(), ChatterLib::detail::kMaxPlainChunk);
    if (kept == 0) {
        check(line.empty());
        return;
    }
    const std::size_t cipherBytes = (kept / kBlock + 1) * kBlock;
    check(line.size() == 4 * ((cipherBytes + 2) / 3));
    check(line.find_first_of("\r\n") == std::string::npos);
    check(base64Decode(line)->size() == cipherBytes);
    check(ChatterLib::detail::decrypt_aes(line, kKey) == chunk.substr(0, kept));
    check(ChatterLib::detail::b64decode_to_std_string(line) == *base64Decode(line));
}

void checkCipher(std::string cipher)
{
    cipher.resize(std::min(cipher.size() / kBlock * kBlock, ChatterLib::detail::kCipherBufferSize));
    if (cipher.empty())
        return;
    const std::string line = base64Encode(cipher);
    check(ChatterLib::detail::b64encode_raw_to_std_string(
              reinterpret_cast<const unsigned char*>(cipher.data()),
              static_cast<int>(cipher.size())) == line);
    const std::optional<std::string> expected = opensslDecrypt(cipher);
    try {
        const std::string plain = ChatterLib::detail::decrypt_aes(line, kKey);
        check(expected && plain == *expected);
        if (!plain.empty() && plain.size() <= ChatterLib::detail::kMaxPlainChunk)
            check(ChatterLib::detail::encrypt_aes(plain, kKey) == line);
    } catch (const std::logic_error& error) {
        check(!expected && std::string(error.what()) == "fail qwef23 -6");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    checkLine(input);
    checkChunk(input);
    checkCipher(input);
    return 0;
}
