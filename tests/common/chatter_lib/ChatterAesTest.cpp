/*
 * Checks the encrypted log line and its Base64 helpers against fixed expectations and against the
 * openssl command run as a child process. Random but repeatable bytes go through encrypt_aes, and
 * both openssl and decrypt_aes then read the line, so a mistake shared by the library's two
 * directions still shows. The string functions report failure as a std::logic_error, whose text
 * logicErrorText turns into a comparable value, while the raw functions return negative codes.
 */
#include "ChatterTestSupport.h"

#include "common/chatter_lib/ChatterAes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

using namespace ChatterLib::detail;
using chatter_test::kTestLogKey;

namespace {

// Bytes of every value, line feeds and NULs included.
std::string randomBytes(std::size_t length, unsigned seed)
{
    // The C++ standard fixes this engine's sequence, so a length and seed give the same bytes on
    // each run and a failing case can be repeated.
    std::mt19937 generator(seed);
    std::string bytes(length, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// Returns the text of the std::logic_error that the call throws. A call that returns normally
// gives the marker at the end, which matches no expected text; another exception type passes
// through to GoogleTest.
template <typename Call>
std::string logicErrorText(Call call)
{
    try {
        call();
    } catch (const std::logic_error& error) {
        return error.what();
    }
    return "(no exception)";
}

struct LineCase {
    std::size_t plainLength;
    std::size_t lineLength;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of LineCase.
void PrintTo(const LineCase& c, std::ostream* out)
{
    *out << c.plainLength << " bytes";
}

class EncryptedLineTest : public ::testing::TestWithParam<LineCase> {};

}  // namespace

// The reader's side is the openssl command, so the format is checked apart from our own decrypter.
TEST_P(EncryptedLineTest, OpensslDecryptsTheLineToTheChunkCutAt8176Bytes)
{
    const LineCase c = GetParam();
    const std::string plain = randomBytes(c.plainLength, static_cast<unsigned>(c.plainLength));
    const std::string line = encrypt_aes(plain, kTestLogKey);

    EXPECT_EQ(line.size(), c.lineLength);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    EXPECT_THAT(line, ::testing::MatchesRegex("[A-Za-z0-9+/]*=?=?"));
    // Only the 9000-byte case is shortened here; substr leaves the others whole.
    const std::string expected = plain.substr(0, kMaxPlainChunk);
    EXPECT_EQ(chatter_test::opensslDecrypt(line, kTestLogKey), expected);
    EXPECT_EQ(decrypt_aes(line, kTestLogKey), expected);
}

// PKCS#7 adds 1 to 16 bytes, so 15 bytes fill one block (24 characters) while 16 need a second (32
// bytes, 44 characters). 8176 bytes pad to 8192, which makes 10924 characters, and 9000 give the
// same length because they are cut first.
INSTANTIATE_TEST_SUITE_P(ChatterAesChunks, EncryptedLineTest,
                         ::testing::Values(LineCase{1, 24}, LineCase{15, 24}, LineCase{16, 44},
                                           LineCase{17, 44}, LineCase{4096, 5484},
                                           LineCase{8175, 10904}, LineCase{8176, 10924},
                                           LineCase{9000, 10924}));

TEST(ChatterAes, EmptyChunkGivesEmptyLineEvenWithoutAKey)
{
    EXPECT_EQ(encrypt_aes("", kTestLogKey), "");
    // An empty key is refused as soon as there is text to encrypt, so the empty chunk must be
    // answered before the key matters.
    EXPECT_EQ(encrypt_aes("", ""), "");
    EXPECT_EQ(decrypt_aes("", kTestLogKey), "");
}

TEST(ChatterAes, KeyThatIsNotSixteenBytesFailsSetUp)
{
    // Lengths 15 and 17 show that a near miss is neither filled up nor cut to size.
    for (const std::string& key : {std::string(), std::string(15, 'k'), std::string(17, 'k')})
        EXPECT_EQ(logicErrorText([&] { encrypt_aes("secret", key); }), "fail eijhshe -2")
            << key.size();
}

TEST(ChatterAes, DecryptRejectsMalformedLines)
{
    const auto b64 = [](const std::string& bytes) {
        return b64encode_raw_to_std_string(reinterpret_cast<const unsigned char*>(bytes.data()),
                                           static_cast<int>(bytes.size()));
    };
    // Twenty bytes are not whole 16-byte blocks. The 8208 below are, 513 of them, but pass the
    // 8192-byte limit by one block.
    EXPECT_EQ(logicErrorText([&] { decrypt_aes(b64(std::string(20, 'x')), kTestLogKey); }),
              "fail qwef23 -2");
    EXPECT_EQ(logicErrorText([&] { decrypt_aes(b64(std::string(8208, 'x')), kTestLogKey); }),
              "fail qwef23 -1");
    EXPECT_EQ(logicErrorText([&] { decrypt_aes("!!!!", kTestLogKey); }), "fail ehwqa34y");
    // Each half is valid Base64 by itself; the padding in the middle is what makes the line
    // malformed.
    EXPECT_EQ(logicErrorText([&] { decrypt_aes("QUI=QUI=", kTestLogKey); }), "fail ehwqa34y");

    const std::string line = encrypt_aes("a line of the log", kTestLogKey);
    // A wrong key of the right length shows only as bad padding after decryption. Some other key
    // could leave valid padding by chance, so text and keys are fixed here.
    EXPECT_EQ(logicErrorText([&] { decrypt_aes(line, "Another-key-0016"); }), "fail qwef23 -6");
    EXPECT_EQ(logicErrorText([&] { decrypt_aes(line, "short"); }), "fail qwef23 -4");
}

TEST(ChatterAes, Base64MatchesTheOpensslCommand)
{
    chatter_test::TempDir work;
    // Lengths 1, 2 and 3 end in two, one and no padding characters. 48 bytes make 64 characters,
    // the width at which openssl breaks lines unless -A is given.
    for (std::size_t length : {1u, 2u, 3u, 4u, 47u, 48u, 1000u}) {
        const std::string bytes = randomBytes(length, 7 + static_cast<unsigned>(length));
        chatter_test::writeFile(work.file("in"), bytes);
        const auto result =
            chatter_test::runProcess({"/usr/bin/openssl", "base64", "-A", "-in", work.file("in")});
        ASSERT_EQ(result.exitCode, 0);
        const std::string ours = b64encode_raw_to_std_string(
            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(length));
        EXPECT_EQ(ours, result.out) << length;
        EXPECT_EQ(b64decode_to_std_string(ours), bytes) << length;
    }
    EXPECT_EQ(b64encode_raw_to_std_string(nullptr, 0), "");
}

TEST(ChatterAes, RawFunctionsReportTheirCodes)
{
    unsigned char out[128];
    unsigned char plain[128];
    const std::string input = randomBytes(100, 3);
    const auto* in = reinterpret_cast<const unsigned char*>(input.data());

    EXPECT_EQ(encrypt_raw(out, 128, in, 0, kTestLogKey), 0);
    EXPECT_EQ(encrypt_raw(out, 31, in, 10, kTestLogKey), -1);
    EXPECT_EQ(encrypt_raw(out, 64, in, 10, "bad"), -2);
    // 100 bytes do not fit 64 with padding: cut to 48, which pads to 64.
    const int cipherLength = encrypt_raw(out, 64, in, 100, kTestLogKey);
    ASSERT_EQ(cipherLength, 64);

    EXPECT_EQ(decrypt_raw(plain, 128, out, 0, kTestLogKey), 0);
    // The output needs room for the full cipher length, 64, although only 48 bytes come back.
    EXPECT_EQ(decrypt_raw(plain, 63, out, 64, kTestLogKey), -1);
    EXPECT_EQ(decrypt_raw(plain, 128, out, 20, kTestLogKey), -2);
    EXPECT_EQ(decrypt_raw(plain, 128, out, 64, "bad"), -4);
    EXPECT_EQ(decrypt_raw(plain, 128, out, 64, "Another-key-0016"), -6);
    ASSERT_EQ(decrypt_raw(plain, 128, out, 64, kTestLogKey), 48);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(plain), 48), input.substr(0, 48));
}
