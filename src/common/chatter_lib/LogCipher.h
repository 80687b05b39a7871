#pragma once

#include <mutex>

typedef struct evp_cipher_st EVP_CIPHER;

namespace ChatterLib {

// AES-128-CBC fetched once from OpenSSL's default provider, for an owner that encrypts
// many chunks. EVP_aes_128_cbc() makes OpenSSL look the algorithm up again, under the
// provider store's locks, for every chunk, and threads that log together queue there.
//
// The fetch waits for the first use: every log stream owns one of these from the library's
// static initialisation on, and fetching initialises OpenSSL (its configuration and
// default provider), which a program whose log encryption stays off never needs. The
// first thread to ask fetches, any others wait for it; later calls only read the
// once-flag. The fetched cipher is immutable, so any thread may use it.
class LogCipher {
public:
    LogCipher() = default;
    ~LogCipher();
    LogCipher(const LogCipher&) = delete;
    LogCipher& operator=(const LogCipher&) = delete;

    // Null when the fetch failed (it is not tried again); the caller then takes the
    // implicit lookup.
    const EVP_CIPHER* get() const;

private:
    mutable std::once_flag fetched;
    mutable EVP_CIPHER* cipher = nullptr;
};

}  // namespace ChatterLib
