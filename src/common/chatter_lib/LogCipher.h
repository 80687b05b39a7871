#pragma once

typedef struct evp_cipher_st EVP_CIPHER;

namespace ChatterLib {

// AES-128-CBC fetched once from OpenSSL's default provider, for an owner that encrypts
// many chunks. EVP_aes_128_cbc() makes OpenSSL look the algorithm up again, under the
// provider store's locks, for every chunk, and threads that log together queue there.
// The fetched cipher is immutable, so any thread may use it.
class LogCipher {
public:
    LogCipher();
    ~LogCipher();
    LogCipher(const LogCipher&) = delete;
    LogCipher& operator=(const LogCipher&) = delete;

    // Null when the fetch failed; the caller then takes the implicit lookup.
    const EVP_CIPHER* get() const { return cipher; }

private:
    EVP_CIPHER* cipher = nullptr;
};

}  // namespace ChatterLib
