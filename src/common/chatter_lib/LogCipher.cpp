#include "common/chatter_lib/LogCipher.h"

#include <openssl/evp.h>

namespace ChatterLib {

LogCipher::LogCipher() : cipher(EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr)) {}

LogCipher::~LogCipher()
{
    EVP_CIPHER_free(cipher);
}

}  // namespace ChatterLib
