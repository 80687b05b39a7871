// The encrypted values of the settings key: AES-128-CBC under the suite's 16-character
// key (the same key as the log lines'; it serves as the initialisation vector too),
// stored as Base64 text in lines of 64 characters.

#include "common/settings/Settings.h"

#include "common/chatter_lib/LogLine.h"
#include "common/encryption/encryption.h"
#include "common/utils/TextEncoding.h"

#include <exception>
#include <ostream>

namespace {

constexpr std::size_t kSettingsKeyLength = 16;

// Decrypting with a wrong key passes the padding check now and then and yields bytes of
// no meaning; a settings text is always UTF-8, so such bytes are recognised (the
// conversions replace what is not UTF-8).
bool isUtf8(const std::string& text)
{
    return WideToUtf8(Utf8ToWide(text)) == text;
}

}  // namespace

std::string Settings::readEncrypted(const std::string& name) const
{
    const std::string stored = readValue(name);
    if (stored.empty())
        return std::string();
    const std::string key = getLogEncryptionKey();
    if (key.size() != kSettingsKeyLength) {
        logDebug() << "No settings key to decrypt" << name << std::endl;
        return std::string();
    }
    try {
        using namespace Common::Encryption;
        const std::string plain = decrypt(key, key, stored, false, true, kAes128Cbc);
        // The empty text is one block of padding; any other empty result is a failure.
        const bool decrypted = !plain.empty()
                                   ? isUtf8(plain)
                                   : stored == encrypt(key, key, "", false, true, kAes128Cbc);
        if (decrypted)
            return plain;
    } catch (const std::exception&) {
        // Not Base64: reported below like any other value that does not decrypt.
    }
    logDebug() << "Could not decrypt the value" << name << std::endl;
    return std::string();
}

void Settings::writeEncrypted(const std::string& name, const std::string& value,
                              bool skipEmpty) const
{
    if (skipEmpty && value.empty())
        return;
    const std::string key = getLogEncryptionKey();
    if (key.size() != kSettingsKeyLength) {
        // Never stored in clear: without the key the value stays as it was.
        logDebug() << "No settings key to encrypt" << name << std::endl;
        return;
    }
    try {
        using namespace Common::Encryption;
        writeValue(name, encrypt(key, key, value, false, true, kAes128Cbc));
    } catch (const std::exception&) {
        logDebug() << "Could not encrypt the value" << name << std::endl;
    }
}

std::string Settings::getPassword() const
{
    return readEncrypted("password_ember2");
}
void Settings::setPassword(const std::string& value) const
{
    writeEncrypted("password_ember2", value, false);
}

std::string Settings::getFacebookAccessToken() const
{
    return readEncrypted("fb_access_token");
}
void Settings::setFacebookAccessToken(const std::string& value) const
{
    writeEncrypted("fb_access_token", value, false);
}

std::string Settings::getCurrentHash() const
{
    return readEncrypted("current_hash");
}
void Settings::setCurrentHash(const std::string& value) const
{
    writeEncrypted("current_hash", value, false);
}

std::string Settings::getProxyServerRequiredUsername() const
{
    return readEncrypted("proxy_server_required_username");
}
void Settings::setProxyServerRequiredUsername(const std::string& value) const
{
    writeEncrypted("proxy_server_required_username", value, true);
}

std::string Settings::getProxyServerRequiredPassword() const
{
    return readEncrypted("proxy_server_required_password");
}
void Settings::setProxyServerRequiredPassword(const std::string& value) const
{
    writeEncrypted("proxy_server_required_password", value, true);
}

std::string Settings::getEmail() const
{
    std::string email = readEncrypted("email_ember2");
    // The address is kept encrypted in the store, so it stays out of the log too.
    logDebug() << "Getting email" << std::endl;
    return email;
}

void Settings::setEmail(const std::string& value) const
{
    logDebug() << "Setting email to" << std::endl;
    writeEncrypted("email_ember2", value, false);
}

Settings::Credentials Settings::getCredentials() const
{
    std::string email = readEncrypted("email_ember2");
    std::string password = readEncrypted("password_ember2");
    if (!email.empty() && !password.empty())
        return std::make_pair(std::move(email), std::move(password));
    return readEncrypted("fb_access_token");
}
