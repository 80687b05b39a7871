#pragma once

#include <cstddef>
#include <string>

// Encryption of log lines for the ring of recent lines: AES-128-CBC with PKCS#7 padding,
// then standard Base64 on one line. The 16-byte log key serves as key and as IV.
// Every failure is a std::logic_error; no function keeps state, so any thread may call them.
struct evp_cipher_st;

namespace ChatterLib {
namespace detail {

constexpr std::size_t kLogKeyLength = 16;
// The longest chunk that is encrypted; with a full padding block it fills the cipher buffer.
constexpr std::size_t kMaxPlainChunk = 8176;
constexpr std::size_t kCipherBufferSize = 8192;

// One Base64 line (no line breaks) of the first kMaxPlainChunk bytes of `plain`;
// an empty text for an empty chunk. A key that is not 16 bytes fails ("fail eijhshe -2").
std::string encrypt_aes(const std::string& plain, const std::string& key);
// The same with a cipher fetched ahead (LogCipher); null takes OpenSSL's lookup.
std::string encrypt_aes(const std::string& plain, const std::string& key,
                        const evp_cipher_st* cipher);

// The reader's side: the plain chunk of one encrypted line.
std::string decrypt_aes(const std::string& line, const std::string& key);

std::string b64encode_raw_to_std_string(const unsigned char* data, int length);
// The bytes of a Base64 text (RFC 4648, padded, no line breaks); nothing for a text that is
// not Base64.
std::string b64decode_to_std_string(const std::string& text);

// The cipher steps on caller-supplied buffers. Return the output length, or a negative code:
// -1 capacity too small, -2 bad length (decrypt) or set-up failure (encrypt), -3 padding switch,
// -4 update (encrypt) or set-up (decrypt), -5 final (encrypt) or update (decrypt), -6 final (decrypt).
int encrypt_raw(unsigned char* out, int capacity, const unsigned char* in, int length,
                const std::string& key);
int decrypt_raw(unsigned char* out, int capacity, const unsigned char* in, int length,
                const std::string& key);

}  // namespace detail
}  // namespace ChatterLib
