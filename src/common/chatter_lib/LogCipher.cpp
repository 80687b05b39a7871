/*
 * Fetches the cipher on first demand and frees it with its owner.
 */
#include "common/chatter_lib/LogCipher.h"

#include <openssl/evp.h>

namespace ChatterLib {

LogCipher::~LogCipher()
{
    // Null if never fetched, which OpenSSL accepts.
    EVP_CIPHER_free(cipher);
}

const EVP_CIPHER* LogCipher::get() const
{
    std::call_once(fetched, [this] { cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr); });
    return cipher;
}

}  // namespace ChatterLib
