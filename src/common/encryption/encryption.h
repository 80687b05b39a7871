#pragma once

// The suite's toolbox for symmetric encryption, Base64, hex text and digests, on
// OpenSSL's libcrypto. Byte strings are std::string holding arbitrary bytes.
//
// Failures are thrown through boost::throw_exception (the exception carries the
// function's signature, the source file and the line): std::logic_error for a failing
// library step or an unreadable file, std::invalid_argument for arguments that no
// cipher call could use. No function keeps state, so any thread may call them.

#include <string>

namespace Common {
namespace Encryption {

// Cipher selectors of encrypt and decrypt.
constexpr int kAes128Cbc = 0;
constexpr int kAes128Cfb = 1;  // 128-bit feedback
constexpr int kDesEde3Cbc = 2;  // triple DES, three keys

// n bytes from OpenSSL's cryptographic generator.
std::string random_bytes(unsigned n);

// Hex digits of `data`, high nibble first, at most `maxDigits` of them (an odd maximum
// ends with a lone high nibble; 0 or less gives the empty text). Letters start at
// `letterBase` ('a' or 'A').
std::string to_hex(const std::string& data, int maxDigits, char letterBase);

// The raw 32-byte SHA-256 digest.
std::string sha256(const std::string& data);

// Lower-case hex digests of a file's content, read in blocks of 4096 bytes.
// "unable to open file for read" when it cannot be opened, "unable to read file" when a
// read fails (a folder, an I/O error).
std::string sha256_file(const std::string& path);
std::string md5_file(const std::string& path);

// Standard Base64 in lines of 64 characters, every line (the last too) ended by a line
// feed; the empty text for no input. A negative length throws std::invalid_argument.
std::string b64encode_raw_to_std_string(const unsigned char* data, int length);
// Every byte that the Base64 text stands for: lines of any length, with or without line
// feeds (blanks and line ends are skipped). The empty text gives the empty text; a text
// that is not Base64 (a foreign character, a group cut short, data after the padding)
// throws std::logic_error "failed base64 enc".
std::string b64decode_to_std_string(const std::string& text);

// Encrypts `plain` with the selected cipher: the first 16 key bytes and 16 IV bytes for
// AES-128, the first 24 key bytes and 8 IV bytes for triple DES. PKCS#7 padding unless
// `noPadding`; Base64 of the result when `base64`. Throws std::invalid_argument for a
// selector other than 0 to 2, a key or IV shorter than the cipher needs or a text too
// long for one cipher call, std::logic_error when a cipher step fails (for example a
// text that is not a whole number of blocks without padding).
std::string encrypt(const std::string& key, const std::string& iv, const std::string& plain,
                    bool noPadding, bool base64, int cipher);

// The reverse of encrypt (Base64-decodes first when `base64`). A cipher text or IV
// shorter than 16 bytes gives the empty text, and so does any failing cipher step (wrong
// key, damaged text, bad padding): never a partly decrypted text. Throws
// std::invalid_argument as encrypt does for the selector and the key, and passes on the
// Base64 decoder's exception.
std::string decrypt(const std::string& key, const std::string& iv, const std::string& cipherText,
                    bool noPadding, bool base64, int cipher);

}  // namespace Encryption
}  // namespace Common
