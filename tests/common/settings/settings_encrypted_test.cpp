// The encrypted values of the settings store, checked against the openssl command both
// ways: what is stored is exactly what `openssl enc -aes-128-cbc -base64` makes of the
// text, and what that command makes reads back. Without the key, or for a value that
// does not decrypt, nothing readable reaches the program, the store or the log.
#include "common/settings/Settings.h"
#include "platform/RegistryPayload.h"
#include "platform/registry/Registry.h"
#include "support/ChildProcess.h"
#include "support/Hex.h"
#include "support/SettingsSandbox.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

using namespace Registry;

namespace {

// Checks the encrypted settings by looking at each value from two sides: through the Settings
// getters and setters, and as raw text in the registry. The fixture points the machine-wide store
// into the sandbox, creates the user's key and installs a known encryption key before each test.
// The put and stored helpers bypass Settings, while the openssl helper produces the reference
// ciphertext with the same key. Tests then damage the ciphertext, replace the encryption key or
// capture the log to see what a failed conversion leaves behind.
constexpr char16_t kZovodev[] = u"Software\\Brindle\\Zovodev";
// AES-128 takes a key of exactly 16 bytes, and the same 16 bytes serve as the IV, so a replacement
// must keep this length.
constexpr char kTestKey[] = "Q7v!k2#pLm9@xR4z";  // 16 characters, this test's own

// Maps each byte to one UTF-16 unit without decoding UTF-8. The loop variable is unsigned so that
// a byte such as 0xC3 becomes 0x00C3; a signed char would be sign-extended to 0xFFC3.
std::u16string widen(const std::string& text)
{
    std::u16string out;
    for (unsigned char c : text)
        out.push_back(c);
    return out;
}

class SettingsEncryptedTest : public ::testing::Test {
protected:
    // Declared first, so the sandbox exists before the key and the Settings object and is
    // destroyed after them.
    tqtest::SettingsSandbox sandbox{tqtest::SettingsSandbox::Options{true}};
    Key key;
    Settings settings;
    std::string savedMachine;
    bool hadMachine = false;

    void SetUp() override
    {
        // The machine-wide store of this test, wherever the installation keeps it.
        if (const char* machine = std::getenv("TQ_MACHINE_REGISTRY")) {
            // The old value is copied because the pointer from getenv may no longer be valid once
            // setenv changes the variable.
            hadMachine = true;
            savedMachine = machine;
        }
        setenv("TQ_MACHINE_REGISTRY", (sandbox.path() + "/machine").c_str(), 1);
        ASSERT_EQ(createKey(Hive::CurrentUser, kZovodev, KEY_ALL_ACCESS, key), ERROR_SUCCESS);
        setLogKey(kTestKey);
    }
    void TearDown() override
    {
        // The flag tells a variable that was unset from one that was set to the empty text, so
        // each is put back as it was.
        if (hadMachine)
            setenv("TQ_MACHINE_REGISTRY", savedMachine.c_str(), 1);
        else
            unsetenv("TQ_MACHINE_REGISTRY");
    }
    // The deployment's key, where the installation puts it.
    void setLogKey(const std::optional<std::string>& text)
    {
        // The key goes into both hives, so a test sees the same key, or none, whichever hive the
        // lookup reads.
        for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
            Key machine;
            ASSERT_EQ(createKey(hive, kZovodev, KEY_ALL_ACCESS, machine), ERROR_SUCCESS);
            if (!text) {
                // The result is ignored, as a value that is already missing is just what the
                // caller wants.
                deleteValue(machine, u"log_encryption_key");
                continue;
            }
            const std::vector<unsigned char> data = tqtest::textData(widen(*text));
            ASSERT_EQ(setValue(machine, u"log_encryption_key", REG_SZ, data.data(),
                               static_cast<std::uint32_t>(data.size())),
                      ERROR_SUCCESS);
        }
    }
    void put(const std::string& name, const std::string& text)
    {
        // Writes past Settings, so the text lands in the store unencrypted and unchecked. A failed
        // ASSERT leaves only this helper, not the calling test.
        const std::vector<unsigned char> data = tqtest::textData(widen(text));
        ASSERT_EQ(setValue(key, widen(name), REG_SZ, data.data(),
                           static_cast<std::uint32_t>(data.size())),
                  ERROR_SUCCESS);
    }
    std::optional<std::string> stored(const std::string& name)
    {
        std::vector<unsigned char> buffer(8192);
        std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
        // Every failure reads as nullopt, be it a missing value or one that does not fit the 8192
        // bytes.
        if (queryValue(key, widen(name), nullptr, buffer.data(), &size) != ERROR_SUCCESS)
            return std::nullopt;
        std::string out;
        // Reverses widen by keeping the low byte of each unit, which loses nothing for Base64
        // text.
        for (char16_t unit : tqtest::dataText(buffer.data(), size))
            out.push_back(static_cast<char>(unit));
        return out;
    }
    // openssl enc with the key as key and IV, from a file holding `input`.
    std::string openssl(const std::string& input, bool decrypt)
    {
        const std::string file = sandbox.path() + "/openssl-input";
        // The temporary stream is closed at the end of this statement, so the whole input is on
        // disk before openssl starts.
        std::ofstream(file, std::ios::binary) << input;
        // With -K and -iv given there is no password derivation and no salt header, so the same
        // input gives the same output each time and can be compared byte for byte.
        std::vector<std::string> args = {
            "/usr/bin/openssl",      "enc", "-aes-128-cbc",          "-base64", "-K",
            tqtest::toHex(kTestKey), "-iv", tqtest::toHex(kTestKey), "-in",     file};
        if (decrypt)
            args.push_back("-d");
        const tqtest::ProcessResult r = tqtest::runProcess(args);
        // EXPECT is used here because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }
};

// One encrypted setting: its name in the store and its accessors. The std::function members wrap
// pointers to member functions, so the Settings object is passed as the first argument.
struct EncryptedCase {
    const char* name;
    std::function<std::string(const Settings&)> get;
    std::function<void(const Settings&, const std::string&)> set;
    bool skipsEmpty;
};

const EncryptedCase kEncrypted[] = {
    {"password_ember2", &Settings::getPassword, &Settings::setPassword, false},
    {"fb_access_token", &Settings::getFacebookAccessToken, &Settings::setFacebookAccessToken,
     false},
    {"current_hash", &Settings::getCurrentHash, &Settings::setCurrentHash, false},
    {"proxy_server_required_username", &Settings::getProxyServerRequiredUsername,
     &Settings::setProxyServerRequiredUsername, true},
    {"proxy_server_required_password", &Settings::getProxyServerRequiredPassword,
     &Settings::setProxyServerRequiredPassword, true},
    {"email_ember2", &Settings::getEmail, &Settings::setEmail, false},
};

TEST_F(SettingsEncryptedTest, StoredTextIsWhatOpensslMakesOfIt)
{
    // The lengths matter because padding is always added: 6 bytes fill up to one block of 16,
    // while a text of exactly 16 bytes takes a second block and becomes 32. The last text also
    // carries a two-byte UTF-8 character.
    const std::string texts[] = {
        "s3cret", "exactly 16 bytes",
        "a longer text that needs three lines of Base64 once it is encrypted, "
        "caf\xc3\xa9 included"};
    for (const EncryptedCase& c : kEncrypted) {
        for (const std::string& text : texts) {
            SCOPED_TRACE(std::string(c.name) + ": " + text);
            c.set(settings, text);
            // Compares the raw text with its line feeds, so a different line length or a missing
            // final line feed fails too.
            EXPECT_EQ(stored(c.name), openssl(text, false));
            EXPECT_EQ(c.get(settings), text);
        }
    }
}

TEST_F(SettingsEncryptedTest, TextEncryptedByOpensslReadsBack)
{
    put("fb_access_token", openssl("token-from-another-program", false));
    EXPECT_EQ(settings.getFacebookAccessToken(), "token-from-another-program");
    // Without line feeds (one line of Base64) it reads the same.
    std::string oneLine = openssl("0123456789abcdef0123456789abcdef0123456789abcdef!", false);
    // The 49 characters pad to 64 bytes, which make 88 Base64 characters on two lines (64 and 24).
    // This makes sure that a line feed inside the text is removed below, not just the final one.
    ASSERT_GT(std::count(oneLine.begin(), oneLine.end(), '\n'), 1);
    oneLine.erase(std::remove(oneLine.begin(), oneLine.end(), '\n'), oneLine.end());
    put("current_hash", oneLine);
    EXPECT_EQ(settings.getCurrentHash(), "0123456789abcdef0123456789abcdef0123456789abcdef!");
}

TEST_F(SettingsEncryptedTest, TheEmptyTextIsOneBlockAndReadsBackEmpty)
{
    // An empty text still encrypts to one block of padding, which keeps a password set to empty
    // apart from one never stored.
    settings.setPassword("");
    const std::optional<std::string> text = stored("password_ember2");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 25u);  // 16 bytes: 24 Base64 characters and a line feed
    EXPECT_EQ(*text, openssl("", false));
    EXPECT_EQ(openssl(*text, true), "");
    EXPECT_EQ(settings.getPassword(), "");
}

TEST_F(SettingsEncryptedTest, WritersThatSkipTheEmptyTextKeepTheirCiphertext)
{
    settings.setProxyServerRequiredPassword("hunter2");
    const std::optional<std::string> before = stored("proxy_server_required_password");
    settings.setProxyServerRequiredPassword("");
    // The IV is fixed, so equal ciphertext means equal text; the empty write changed nothing.
    EXPECT_EQ(stored("proxy_server_required_password"), before);
    EXPECT_EQ(settings.getProxyServerRequiredPassword(), "hunter2");
}

TEST_F(SettingsEncryptedTest, ValuesThatDoNotDecryptReadEmptyWithALine)
{
    const std::string other = "another16charkey";
    // The fixture's openssl helper is bound to the test key, so this ciphertext under another
    // 16-character key is made by a separate call.
    const std::string wrongKey = [&] {
        const std::string file = sandbox.path() + "/plain";
        std::ofstream(file) << "the real password";
        const tqtest::ProcessResult r =
            tqtest::runProcess({"/usr/bin/openssl", "enc", "-aes-128-cbc", "-base64", "-K",
                                tqtest::toHex(other), "-iv", tqtest::toHex(other), "-in", file});
        return r.out;
    }();
    const std::string valid = openssl("the real password", false);
    std::string damaged = valid;
    // The 17-byte text leaves one byte and 15 bytes of padding in the second block. Character 5
    // holds bits of ciphertext bytes 3 and 4, and CBC carries a change there into the same bytes
    // of the next block, so the padding check fails. Choosing between A and B guarantees a real
    // change.
    damaged[5] = damaged[5] == 'A' ? 'B' : 'A';
    // The last two cases are well-formed Base64 of the wrong length: 12 characters hold 9 bytes
    // and 4 characters hold 3, neither a multiple of the 16-byte block.
    const std::string cases[] = {wrongKey, "not Base64 at all!", damaged, valid.substr(0, 12),
                                 "QUJD\n"};
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        put("password_ember2", text);
        // A new capture per case, started after the write, so the message must come from this very
        // read.
        tqtest::LogCapture log;
        EXPECT_EQ(settings.getPassword(), "");
        EXPECT_NE(log.text().find("Could not decrypt the value password_ember2"), std::string::npos)
            << log.text();
        EXPECT_EQ(log.text().find("the real password"), std::string::npos);
    }
}

TEST_F(SettingsEncryptedTest, WithoutTheKeyNothingIsReadOrStoredInClear)
{
    settings.setPassword("kept secret");
    const std::optional<std::string> before = stored("password_ember2");
    // The three bad keys are a missing one, one that is too short and one of 17 characters, a
    // single character too long.
    for (const std::optional<std::string>& badKey :
         {std::optional<std::string>(), std::optional<std::string>("short"),
          std::optional<std::string>("seventeen chars!!")}) {
        SCOPED_TRACE(badKey.value_or("(no key)"));
        setLogKey(badKey);
        tqtest::LogCapture log;
        EXPECT_EQ(settings.getPassword(), "");
        settings.setPassword("new secret");
        settings.setEmail("ana@example.org");
        // The setter must leave the old ciphertext alone when it cannot encrypt; an address that
        // was never stored must stay missing rather than appear as plain text.
        EXPECT_EQ(stored("password_ember2"), before);
        EXPECT_EQ(stored("email_ember2"), std::nullopt);
        EXPECT_NE(log.text().find("No settings key to decrypt password_ember2"), std::string::npos)
            << log.text();
        EXPECT_NE(log.text().find("No settings key to encrypt password_ember2"), std::string::npos);
        for (const char* secret : {"kept secret", "new secret", "ana@example.org"})
            EXPECT_EQ(log.text().find(secret), std::string::npos) << secret;
    }
}

TEST_F(SettingsEncryptedTest, TheEmailAddressStaysOutOfTheLog)
{
    tqtest::LogCapture log;
    settings.setEmail("ana@example.org");
    EXPECT_EQ(settings.getEmail(), "ana@example.org");
    // Both accessors announce themselves in the log, so the lines must be there while the address
    // itself is not.
    EXPECT_NE(log.text().find("Setting email to"), std::string::npos);
    EXPECT_NE(log.text().find("Getting email"), std::string::npos);
    EXPECT_EQ(log.text().find("ana@example.org"), std::string::npos) << log.text();
    EXPECT_EQ(stored("email_ember2")->find("ana@"), std::string::npos);
}

TEST_F(SettingsEncryptedTest, CredentialsAreThePairOrElseTheToken)
{
    settings.setFacebookAccessToken("fb-token");
    settings.setEmail("ana@example.org");
    // The result is a variant, and std::get throws if it holds the other alternative, so each call
    // also checks which kind of credentials came back.
    EXPECT_EQ(std::get<std::string>(settings.getCredentials()), "fb-token");  // no password yet
    settings.setPassword("pw");
    const auto pair = std::get<std::pair<std::string, std::string>>(settings.getCredentials());
    EXPECT_EQ(pair.first, "ana@example.org");
    EXPECT_EQ(pair.second, "pw");
    put("password_ember2", "garbled");  // does not decrypt: unset
    EXPECT_EQ(std::get<std::string>(settings.getCredentials()), "fb-token");
}

}  // namespace
