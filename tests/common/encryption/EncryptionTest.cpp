// The encryption helpers against independent implementations: Python's bytes.hex and
// hashlib, sha256sum and md5sum, `openssl base64` and `openssl enc`.
#include "common/encryption/encryption.h"

#include "ChatterTestSupport.h"
#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Common::Encryption;

namespace {

// Deterministic bytes of every value, so that each case is the same on every run.
std::string patternBytes(std::size_t length, unsigned seed = 7)
{
    std::string bytes;
    // Unsigned arithmetic wraps by definition, so a seed gives the same bytes on every platform
    // with 32-bit unsigned. Seed 7 first becomes 3429651764, whose bits 16 to 23 give the byte
    // 0x6c.
    unsigned value = seed;
    for (std::size_t i = 0; i < length; ++i) {
        value = value * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat quickly; bit 0 merely alternates. Bits 16 to
        // 23 vary far better.
        bytes.push_back(static_cast<char>(value >> 16));
    }
    return bytes;
}

// The data goes through standard input, so it may hold zero bytes, which a command-line argument
// can't. A failing script is recorded here, and its output is still returned to the caller.
std::string python(const std::string& script, const std::string& input = {})
{
    const tqtest::ProcessResult result =
        tqtest::runProcess({"python3", "-c", script}, tqtest::withInput(input));
    EXPECT_EQ(result.exitCode, 0) << script;
    return result.out;
}

std::string firstField(const std::string& text)
{
    return text.substr(0, text.find(' '));
}

// A file of the test's own folder.
std::string writeFile(const chatter_test::TempDir& folder, const std::string& name,
                      const std::string& content)
{
    // Returns the full path, so that a case can create its file and name it in one expression.
    const std::string file = folder.file(name);
    EXPECT_TRUE(tqtest::writeFile(file, content)) << file;
    return file;
}

template <typename Function>
std::string thrownText(Function function)
{
    // Only std::logic_error and types derived from it, such as std::invalid_argument, are turned
    // into text. Any other exception passes through and fails the test. When nothing is thrown,
    // the text returned matches none of the expected messages.
    try {
        function();
    } catch (const std::logic_error& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

}  // namespace

TEST(ToHex, MatchesPythonHexForEveryMaximumAndBothLetterCases)
{
    // The explicit length is needed because the literal begins with a zero byte, where a plain
    // conversion would stop. The data is 44 bytes long, so it has 88 digits.
    const std::string data = patternBytes(40) + std::string("\x00\xff\xab\x01", 4);
    const std::string lower =
        python("import sys; print(sys.stdin.buffer.read().hex(), end='')", data);
    ASSERT_EQ(lower.size(), 2 * data.size());
    std::string upper = lower;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Runs from -2 to 91. That covers negative maximums, which give no digits, every odd cut
    // through the middle of a byte, and maximums beyond the end, which give all 88 digits.
    for (int maximum = -2; maximum <= static_cast<int>(lower.size()) + 3; ++maximum) {
        const std::size_t digits = maximum < 0 ? 0 : std::min<std::size_t>(maximum, lower.size());
        EXPECT_EQ(to_hex(data, maximum, 'a'), lower.substr(0, digits)) << maximum;
        EXPECT_EQ(to_hex(data, maximum, 'A'), upper.substr(0, digits)) << maximum;
    }
}

TEST(ToHex, OddMaximumEndsWithTheHighNibble)
{
    const std::string data("\xab\x01", 2);
    // Three digits of the bytes ab 01 are "AB" and then "0", the upper half of the second byte.
    // The maximum counts digits, not bytes.
    EXPECT_EQ(to_hex(data, 3, 'A'), "AB0");
    EXPECT_EQ(to_hex(data, 10, 'a'), "ab01");
    EXPECT_EQ(to_hex(std::string(), 10, 'a'), "");
}

TEST(Digests, Sha256OfBytesMatchesHashlib)
{
    // SHA-256 works in 64-byte blocks and adds at least 9 bytes of padding and length. So 55 bytes
    // are the most that fit one block, 56 need a second, and 64 fill a block before any padding.
    for (const std::size_t length : {0u, 1u, 55u, 56u, 64u, 1000u}) {
        const std::string data = patternBytes(length);
        const std::string expected = python(
            "import sys, hashlib; print(hashlib.sha256(sys.stdin.buffer.read()).hexdigest(), end='')",
            data);
        // sha256 returns the 32 raw bytes, so they are turned into hex for the comparison.
        // sha256_file and md5_file return hex text already.
        const std::string digest = sha256(data);
        EXPECT_EQ(digest.size(), 32u);
        EXPECT_EQ(tqtest::toHex(digest), expected) << length;
    }
}

TEST(Digests, FileDigestsMatchSha256sumAndMd5sum)
{
    const chatter_test::TempDir folder;
    struct Case {
        std::string name;
        std::size_t length;
    };
    // The sizes lie on and around 4096 bytes, where reading in blocks could lose or repeat data.
    // The last name has letters outside ASCII. Its literal is split because the "e" would
    // otherwise be read as a further digit of the escape before it.
    const std::vector<Case> cases = {
        {"empty", 0},
        {"one", 1},
        {"block-less-one", 4095},
        {"block", 4096},
        {"block-plus-one", 4097},
        {"gr\xc3\xbc\xc3\x9f"
         "e-\xd0\xb6.bin",
         5000},
    };
    for (const Case& c : cases) {
        const std::string file =
            writeFile(folder, c.name, patternBytes(c.length, static_cast<unsigned>(c.length)));
        EXPECT_EQ(sha256_file(file), firstField(tqtest::runProcess({"sha256sum", file}).out))
            << c.name;
        EXPECT_EQ(md5_file(file), firstField(tqtest::runProcess({"md5sum", file}).out)) << c.name;
    }
}

TEST(Digests, MissingFileAndFolderAreErrorsNotDigests)
{
    const chatter_test::TempDir folder;
    // The two messages keep a file that can't be opened apart from one that opens but can't be
    // read.
    const std::string missing = folder.file("missing");
    EXPECT_EQ(thrownText([&] { sha256_file(missing); }), "unable to open file for read");
    EXPECT_EQ(thrownText([&] { md5_file(missing); }), "unable to open file for read");
    // A folder opens on Linux but every read fails: that is no digest of an empty file.
    EXPECT_EQ(thrownText([&] { sha256_file(folder.path()); }), "unable to read file");
    EXPECT_EQ(thrownText([&] { md5_file(folder.path()); }), "unable to read file");
}

TEST(Base64, EncodingMatchesOpensslBase64LineForLine)
{
    // Lengths 1, 2 and 3 give two, one and no padding characters. 47, 48 and 49 lie around the 48
    // bytes that fill one line of 64 characters.
    for (const std::size_t length : {0u, 1u, 2u, 3u, 47u, 48u, 49u, 9000u}) {
        const std::string data = patternBytes(length);
        const std::string expected =
            tqtest::runProcess({"openssl", "base64"}, tqtest::withInput(data)).out;
        EXPECT_EQ(b64encode_raw_to_std_string(reinterpret_cast<const unsigned char*>(data.data()),
                                              static_cast<int>(data.size())),
                  expected)
            << length;
    }
}

TEST(Base64, FortyEightBytesAreOneLineFortyNineAreTwo)
{
    const std::string data = patternBytes(49);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const std::string one = b64encode_raw_to_std_string(bytes, 48);
    // 48 bytes become 64 characters plus a newline. The 49th byte adds a second line of four
    // characters and its own newline, five more.
    EXPECT_EQ(one.size(), 65u);
    EXPECT_EQ(one.back(), '\n');
    const std::string two = b64encode_raw_to_std_string(bytes, 49);
    EXPECT_EQ(two.find('\n'), 64u);
    EXPECT_EQ(two.size(), 65u + 5u);
}

TEST(Base64, NegativeLengthIsRefused)
{
    const unsigned char byte = 0;
    // The length is a signed int, so a negative one can be passed. It must be refused before it is
    // used as a size.
    EXPECT_THROW(b64encode_raw_to_std_string(&byte, -1), std::invalid_argument);
}

TEST(Base64, DecodesMultiLineOneLineAndLongTextsWhole)
{
    // The lengths around 8192 and beyond check that long input is decoded to its end. openssl's -A
    // writes everything on one line without a newline, so each text is tried wrapped, unwrapped,
    // and unwrapped with a closing newline.
    for (const std::size_t length : {1u, 2u, 3u, 48u, 49u, 8192u, 8193u, 9000u, 20000u}) {
        const std::string data = patternBytes(length);
        const std::string lines =
            tqtest::runProcess({"openssl", "base64"}, tqtest::withInput(data)).out;
        const std::string oneLine =
            tqtest::runProcess({"openssl", "base64", "-A"}, tqtest::withInput(data)).out;
        EXPECT_EQ(b64decode_to_std_string(lines), data) << length;
        EXPECT_EQ(b64decode_to_std_string(oneLine), data) << length;
        EXPECT_EQ(b64decode_to_std_string(oneLine + "\n"), data) << length;
    }
    EXPECT_EQ(b64decode_to_std_string(""), "");
    // Windows line ends are skipped like plain newlines: "QUJD" is "ABC" and "REVG" is "DEF".
    EXPECT_EQ(b64decode_to_std_string("QUJD\r\nREVG\r\n"), "ABCDEF");
}

TEST(Base64, TextThatIsNotBase64IsAnError)
{
    // Each text breaks a different rule: characters outside the alphabet, a group of three, a
    // group with too few bits for one byte, data after padding, a group of padding alone, and a
    // control character between valid letters.
    for (const std::string text : {"@@@@", "QUJ", "Q===", "QUJDRA==QUJD", "QUJD====", "QU\x01JD"})
        EXPECT_EQ(thrownText([&] { b64decode_to_std_string(text); }), "failed base64 enc") << text;
}

namespace {

// The selector is what encrypt and decrypt take, and the name is the matching openssl option. The
// lengths say how many leading bytes of kKey and kIv openssl is given.
struct CipherCase {
    int selector;
    const char* opensslName;
    std::size_t keyLength;
    std::size_t ivLength;
};

const CipherCase kCiphers[] = {
    {kAes128Cbc, "-aes-128-cbc", 16, 16},
    {kAes128Cfb, "-aes-128-cfb", 16, 16},
    {kDesEde3Cbc, "-des-ede3-cbc", 24, 8},
};

// Longer than every cipher needs: only the leading bytes may count.
const std::string kKey = "0123456789abcdefghijklmnopqrstuv";
const std::string kIv = "IV-0123456789abcdefgh";

// openssl enc expects the key and initialization vector as hex, and here it gets exactly the
// length the cipher uses. Our functions get the longer kKey and kIv whole, so equal output shows
// that they use just the leading bytes.
std::vector<std::string> opensslEnc(const CipherCase& cipher, bool decrypting, bool noPadding,
                                    bool base64)
{
    std::vector<std::string> arguments = {"openssl",
                                          "enc",
                                          decrypting ? "-d" : "-e",
                                          cipher.opensslName,
                                          "-K",
                                          tqtest::toHex(kKey.substr(0, cipher.keyLength)),
                                          "-iv",
                                          tqtest::toHex(kIv.substr(0, cipher.ivLength))};
    if (noPadding)
        arguments.push_back("-nopad");
    if (base64)
        arguments.push_back("-base64");
    return arguments;
}

bool isBlockCipher(const CipherCase& cipher)
{
    // CFB mode makes a stream cipher out of AES: the output is as long as the input, and padding
    // plays no part.
    return cipher.selector != kAes128Cfb;
}

}  // namespace

TEST(Cipher, BothWaysAgreeWithOpensslEnc)
{
    for (const CipherCase& cipher : kCiphers) {
        // The value for CFB is never used, because the check on whole blocks asks isBlockCipher
        // first.
        const std::size_t block = cipher.selector == kDesEde3Cbc ? 8 : 16;
        for (const bool noPadding : {false, true}) {
            for (const bool base64 : {false, true}) {
                // 1000 is a multiple of 8 but not of 16, so without padding it works for triple
                // DES and is refused for AES in CBC mode. 1008 is a multiple of both.
                for (const std::size_t length : {0u, 1u, 15u, 16u, 17u, 1000u, 1008u}) {
                    const std::string what =
                        std::string(cipher.opensslName) + (noPadding ? " nopad" : "") +
                        (base64 ? " base64" : "") + " length " + std::to_string(length);
                    const std::string plain = patternBytes(length, 99);
                    if (noPadding && isBlockCipher(cipher) && length % block != 0) {
                        // Neither side can encrypt part of a block without padding.
                        EXPECT_THROW(encrypt(kKey, kIv, plain, true, base64, cipher.selector),
                                     std::logic_error)
                            << what;
                        EXPECT_NE(tqtest::runProcess(opensslEnc(cipher, false, true, base64),
                                                     tqtest::withInput(plain))
                                      .exitCode,
                                  0)
                            << what;
                        continue;
                    }
                    const tqtest::ProcessResult theirs = tqtest::runProcess(
                        opensslEnc(cipher, false, noPadding, base64), tqtest::withInput(plain));
                    ASSERT_EQ(theirs.exitCode, 0) << what;
                    const std::string ours =
                        encrypt(kKey, kIv, plain, noPadding, base64, cipher.selector);
                    EXPECT_EQ(ours, theirs.out) << what;

                    const tqtest::ProcessResult back = tqtest::runProcess(
                        opensslEnc(cipher, true, noPadding, base64), tqtest::withInput(ours));
                    EXPECT_EQ(back.exitCode, 0) << what;
                    EXPECT_EQ(back.out, plain) << what;

                    // decrypt takes no cipher text shorter than 16 bytes, whatever the cipher.
                    const std::size_t cipherLength =
                        base64 ? b64decode_to_std_string(ours).size() : ours.size();
                    const std::string expected = cipherLength < 16 ? std::string() : plain;
                    EXPECT_EQ(decrypt(kKey, kIv, theirs.out, noPadding, base64, cipher.selector),
                              expected)
                        << what;
                }
            }
        }
    }
}

TEST(Cipher, EmptyTextWithPaddingIsOneBlock)
{
    const std::string cipher = encrypt(kKey, kIv, "", false, true, kAes128Cbc);
    // Padding always adds at least one byte, so empty text becomes a full block of 16. In base64
    // that is 24 characters and a newline.
    EXPECT_EQ(cipher.size(), 25u);
    EXPECT_EQ(cipher.back(), '\n');
    EXPECT_EQ(decrypt(kKey, kIv, cipher, false, true, kAes128Cbc), "");
}

TEST(Cipher, ShortStreamCipherTextIsNotDecrypted)
{
    const std::string cipher = encrypt(kKey, kIv, "short text", false, true, kAes128Cfb);
    // The ten characters of "short text" stay ten bytes in CFB mode. That is below the 16 bytes
    // decrypt asks for, so the result is empty, without an exception.
    EXPECT_EQ(b64decode_to_std_string(cipher).size(), 10u);
    EXPECT_EQ(decrypt(kKey, kIv, cipher, false, true, kAes128Cfb), "");
}

TEST(Cipher, FailedDecryptionGivesNothingNotAPartialText)
{
    const std::string plain = patternBytes(100, 5);
    // Just the two CBC ciphers are tried, since the failure shows in the padding at the end. CFB
    // has none, so a wrong key there would give wrong text without any error.
    for (const CipherCase& cipher : {kCiphers[0], kCiphers[2]}) {
        const std::string encrypted = encrypt(kKey, kIv, plain, false, false, cipher.selector);
        // Shows that the text decrypts with the right key, so that each empty result below comes
        // from the one thing changed.
        ASSERT_EQ(decrypt(kKey, kIv, encrypted, false, false, cipher.selector), plain);

        std::string otherKey = kKey;
        otherKey[3] ^= 0x10;  // not the low bit: DES keys ignore their parity bits
        // A wrong key can by chance leave valid padding, roughly once in 256 tries. Key, vector
        // and text are fixed, so the outcome is the same on every run, but changing one of them
        // could upset this check.
        EXPECT_EQ(decrypt(otherKey, kIv, encrypted, false, false, cipher.selector), "")
            << cipher.opensslName;

        std::string damaged = encrypted;
        // Only the last block is harmed, and the blocks before it would still decrypt correctly.
        // The whole result must be empty all the same.
        damaged.back() = static_cast<char>(damaged.back() ^ 0x5a);
        EXPECT_EQ(decrypt(kKey, kIv, damaged, false, false, cipher.selector), "")
            << cipher.opensslName;

        // A text that is not a whole number of blocks.
        EXPECT_EQ(decrypt(kKey, kIv, encrypted.substr(0, encrypted.size() - 1), false, false,
                          cipher.selector),
                  "")
            << cipher.opensslName;
    }
}

TEST(Cipher, UnusableArgumentsAreRefused)
{
    const std::string plain = "plain text";
    for (const CipherCase& cipher : kCiphers) {
        const std::string shortKey = kKey.substr(0, cipher.keyLength - 1);
        EXPECT_THROW(encrypt(shortKey, kIv, plain, false, false, cipher.selector),
                     std::invalid_argument);
        // 32 bytes are above the minimum length and a whole number of blocks for every cipher
        // here, which leaves the short key as the one reason to refuse.
        EXPECT_THROW(decrypt(shortKey, kIv, std::string(32, 'x'), false, false, cipher.selector),
                     std::invalid_argument);
        EXPECT_THROW(
            encrypt(kKey, kIv.substr(0, cipher.ivLength - 1), plain, false, false, cipher.selector),
            std::invalid_argument);
    }
    for (const int selector : {3, -1, 100}) {
        EXPECT_THROW(encrypt(kKey, kIv, plain, false, false, selector), std::invalid_argument)
            << selector;
        EXPECT_THROW(decrypt(kKey, kIv, std::string(32, 'x'), false, false, selector),
                     std::invalid_argument)
            << selector;
    }
}

TEST(Cipher, DecryptionPassesOnBase64Errors)
{
    // Base64 is decoded before any decryption. Its exception reaches the caller, unlike a failed
    // decryption, which gives an empty string.
    EXPECT_EQ(thrownText([] { decrypt(kKey, kIv, "not base64!", false, true, kAes128Cbc); }),
              "failed base64 enc");
}

TEST(RandomBytes, CallsInTheSameSecondDiffer)
{
    EXPECT_EQ(random_bytes(0), "");
    const std::string first = random_bytes(16);
    const std::string second = random_bytes(16);
    EXPECT_EQ(first.size(), 16u);
    EXPECT_EQ(second.size(), 16u);
    // A generator seeded anew from the clock in whole seconds would return the same bytes twice
    // here. Two truly random 16-byte strings are equal with a chance of 1 in 2^128.
    EXPECT_NE(first, second);
    EXPECT_EQ(random_bytes(1000).size(), 1000u);
}
