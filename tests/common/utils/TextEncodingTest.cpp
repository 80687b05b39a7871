/*
 * Checks the conversions between UTF-8, UTF-16, numbered code pages and the locale's charset,
 * mostly against Python's codecs run in a child process. Texts travel to and from Python as hex,
 * and UTF-16 is compared as little-endian bytes. Fixed tables pin down the known edge cases, and
 * seeded random strings look for disagreements between them. The tests of the locale's charset
 * share a fixture that builds a Latin-1 locale and puts the process-wide locale back after each
 * test, since later conversions depend on it.
 */
#include "common/utils/TextEncoding.h"

#include "support/ChildProcess.h"
#include "support/Hex.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

using tqtest::fromHex;
using tqtest::LogCapture;
using tqtest::ProcessResult;
using tqtest::runProcess;
using tqtest::toHex;
using tqtest::withInput;

namespace {

// Each input line is hex bytes; each output line is the hex of Python's own conversion.
const char kPythonUtf8ToUtf16[] =
    "import sys\n"
    "for line in sys.stdin:\n"
    "    b = bytes.fromhex(line.strip())\n"
    "    print(b.decode('utf-8', 'replace').encode('utf-16-le').hex())\n";
// Naming the byte order keeps Python from looking for a byte order mark, and 'replace' turns an
// unpaired surrogate into U+FFFD where the default would raise an exception.
const char kPythonUtf16ToUtf8[] =
    "import sys\n"
    "for line in sys.stdin:\n"
    "    b = bytes.fromhex(line.strip())\n"
    "    print(b.decode('utf-16-le', 'replace').encode('utf-8').hex())\n";

// Shifts and masks give low byte first on any host: U+20AC becomes AC 20.
std::string utf16le(const std::u16string& text)
{
    std::string bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// Runs a Python conversion over many inputs in one process; the outputs come back in order.
std::vector<std::string> pythonConvert(const char* script, const std::vector<std::string>& inputs)
{
    // Hex keeps one input to one line even when its bytes include a line break or are not valid
    // text.
    std::string lines;
    for (const std::string& input : inputs)
        lines += toHex(input) + "\n";
    const ProcessResult result = runProcess({"python3", "-c", script}, withInput(lines));
    EXPECT_EQ(result.exitCode, 0);
    std::vector<std::string> outputs;
    std::istringstream stream(result.out);
    for (std::string line; std::getline(stream, line);)
        outputs.push_back(fromHex(line));
    // ASSERT macros need a function that returns void, so a wrong count is only recorded here.
    // Callers must assert the size themselves before indexing the result.
    EXPECT_EQ(outputs.size(), inputs.size());
    return outputs;
}

std::string hexOfWide(const std::u16string& text)
{
    return toHex(utf16le(text));
}

}  // namespace

TEST(TextEncoding, WellFormedTextRoundTripsAndMatchesPython)
{
    // Literals are split where a letter such as "e" follows a hex escape, because the escape would
    // otherwise take it in as a further digit.
    const std::vector<std::string> texts = {
        "plain ASCII ~!@#",
        "Gr\xC3\xBC\xC3\x9F"
        "e",  // Grüße
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",  // 日本語
        "\xF0\x9F\x98\x80 smile",  // U+1F600
        "\xF4\x8F\xBF\xBF",  // U+10FFFF, the last code point
        "\xEF\xBF\xBF\xEE\x80\x80\xED\x9F\xBF",  // U+FFFF, U+E000, U+D7FF: next to the surrogates
        "\xC2\x80\xDF\xBF\xE0\xA0\x80\xF0\x90\x80\x80",  // the shortest form of each length
    };
    const std::vector<std::string> python = pythonConvert(kPythonUtf8ToUtf16, texts);
    ASSERT_EQ(python.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(toHex(texts[i]));
        const std::u16string wide = Utf8ToWide(texts[i]);
        EXPECT_EQ(utf16le(wide), python[i]);
        EXPECT_EQ(WideToUtf8(wide), texts[i]);
    }
}

TEST(TextEncoding, SurrogatePairBecomesFourByteUtf8AndBack)
{
    // 0xD83D carries 0x3D as the upper ten bits and 0xDE00 carries 0x200 as the lower ten: 0x10000
    // + 0xF400 + 0x200 = 0x1F600. Encoding the two units separately would give six bytes instead
    // of four.
    const std::u16string pair = {0xD83D, 0xDE00};  // U+1F600
    EXPECT_EQ(toHex(WideToUtf8(pair)), "f09f9880");
    EXPECT_EQ(Utf8ToWide(std::string("\xF0\x9F\x98\x80")), pair);
    EXPECT_EQ(WideToUtf8(pair.c_str()), WideToUtf8(pair));
}

// Each maximal subpart of an ill-formed sequence becomes one U+FFFD (Unicode's
// recommended practice, which Python follows); the byte that breaks a sequence
// starts the next one.
TEST(TextEncoding, IllFormedUtf8BecomesOneReplacementPerMaximalSubpart)
{
    constexpr char16_t R = 0xFFFD;
    // How many replacements appear depends on how far a sequence was still possible. E2 82 could
    // begin a valid character, so the two bytes give one U+FFFD. After E0 only A0 to BF may
    // follow, so in E0 80 AF the sequence breaks at once and each of the three bytes gives its
    // own.
    const struct {
        const char* name;
        std::string bytes;
        std::u16string expected;
    } cases[] = {
        {"lone continuation",
         "a\x80"
         "b",
         {u'a', R, u'b'}},
        {"never-valid bytes", "\xC0\xC1\xF5\xFF", {R, R, R, R}},
        {"overlong two bytes", "\xC0\xAF", {R, R}},
        {"overlong three bytes", "\xE0\x80\xAF", {R, R, R}},
        {"overlong four bytes", "\xF0\x80\x80\xAF", {R, R, R, R}},
        {"encoded high surrogate", "\xED\xA0\x80", {R, R, R}},
        {"encoded low surrogate", "\xED\xBF\xBF", {R, R, R}},
        {"encoded surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", {R, R, R, R, R, R}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
        {"truncated three-byte at end", "a\xE2\x82", {u'a', R}},
        {"truncated four-byte at end", "\xF0\x9F\x98", {R}},
        {"truncated sequence before ASCII",
         "\xE2\x82"
         "A",
         {R, u'A'}},
        {"truncated sequence before a lead byte", "\xF0\x9F\xC3\xA9", {R, 0x00E9}},
        {"Unicode's table 3-8 example",
         "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         {u'a', R, R, R, u'b', R, u'c', R, R, u'd'}},
    };
    std::vector<std::string> inputs;
    for (const auto& c : cases)
        inputs.push_back(c.bytes);
    const std::vector<std::string> python = pythonConvert(kPythonUtf8ToUtf16, inputs);
    ASSERT_EQ(python.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Checked against the handwritten units and against Python, so neither a slip in the table
        // nor a difference in Python's decoder can pass unnoticed.
        EXPECT_EQ(hexOfWide(Utf8ToWide(cases[i].bytes)), hexOfWide(cases[i].expected));
        EXPECT_EQ(hexOfWide(Utf8ToWide(cases[i].bytes)), toHex(python[i])) << "differs from Python";
    }
}

TEST(TextEncoding, RandomBytesDecodeLikePython)
{
    // Bytes at the edges of every range of the UTF-8 table, so that random strings
    // hit every kind of well- and ill-formed sequence. No 0x00: input stops there.
    const unsigned char alphabet[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                      0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF,
                                      0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF};
    // A fixed seed repeats the same inputs on every run with the same standard library, so a
    // reported failure can be reproduced.
    std::mt19937 random(20500);
    // The upper bound is inclusive. Entries are one byte each, so sizeof is also their number.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
    std::uniform_int_distribution<int> length(1, 10);
    std::vector<std::string> inputs;
    for (int i = 0; i < 5000; ++i) {
        std::string bytes;
        for (int n = length(random); n > 0; --n)
            bytes.push_back(static_cast<char>(alphabet[pick(random)]));
        inputs.push_back(bytes);
    }
    const std::vector<std::string> python = pythonConvert(kPythonUtf8ToUtf16, inputs);
    ASSERT_EQ(python.size(), inputs.size());
    int mismatches = 0;
    // Stops after ten mismatches, since one wrong rule could otherwise report thousands of inputs.
    for (std::size_t i = 0; i < inputs.size() && mismatches < 10; ++i) {
        if (utf16le(Utf8ToWide(inputs[i])) == python[i])
            continue;
        ++mismatches;
        ADD_FAILURE() << "input " << toHex(inputs[i]) << ": ours "
                      << hexOfWide(Utf8ToWide(inputs[i])) << ", Python " << toHex(python[i]);
    }
}

TEST(TextEncoding, UnpairedSurrogatesBecomeReplacementCharacter)
{
    // In the last row the first D800 has no partner and becomes U+FFFD, but the second must still
    // pair with DC00 to give U+10000. A converter that skipped the unit after a bad one would lose
    // that pair.
    const struct {
        const char* name;
        std::u16string units;
        std::string expected;
    } cases[] = {
        {"high alone", {0xD800}, "\xEF\xBF\xBD"},
        {"low alone", {0xDC00}, "\xEF\xBF\xBD"},
        {"high before a letter",
         {0xD83D, u'a'},
         "\xEF\xBF\xBD"
         "a"},
        {"high at the end", {u'a', 0xDBFF}, "a\xEF\xBF\xBD"},
        {"low before high", {0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"two highs then a low", {0xD800, 0xD800, 0xDC00}, "\xEF\xBF\xBD\xF0\x90\x80\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toHex(WideToUtf8(c.units)), toHex(c.expected));
    }
}

TEST(TextEncoding, RandomUtf16EncodesLikePython)
{
    // Holds both sides of the step from two to three UTF-8 bytes (07FF, 0800) and the first and
    // last unit of each surrogate half, with their neighbours D7FF and E000.
    const char16_t alphabet[] = {0x0041, 0x00E9, 0x07FF, 0x0800, 0x1234, 0xD7FF, 0xD800,
                                 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
    std::mt19937 random(4242);
    // Units are two bytes wide, so sizeof must be divided to get 13 entries; picking up to sizeof
    // - 1 would read past the array.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet / sizeof alphabet[0] - 1);
    std::uniform_int_distribution<int> length(1, 8);
    std::vector<std::u16string> units;
    std::vector<std::string> inputs;
    for (int i = 0; i < 3000; ++i) {
        std::u16string text;
        for (int n = length(random); n > 0; --n)
            text.push_back(alphabet[pick(random)]);
        // The same text is kept twice under one index: as units for our encoder and as bytes for
        // Python.
        units.push_back(text);
        inputs.push_back(utf16le(text));
    }
    const std::vector<std::string> python = pythonConvert(kPythonUtf16ToUtf8, inputs);
    ASSERT_EQ(python.size(), inputs.size());
    int mismatches = 0;
    for (std::size_t i = 0; i < inputs.size() && mismatches < 10; ++i) {
        if (WideToUtf8(units[i]) == python[i])
            continue;
        ++mismatches;
        ADD_FAILURE() << "input " << hexOfWide(units[i]) << ": ours " << toHex(WideToUtf8(units[i]))
                      << ", Python " << toHex(python[i]);
    }
}

TEST(TextEncoding, ConversionStopsAtFirstNul)
{
    // The explicit length puts the NUL and the letters after it into the string; built from the
    // literal alone, it would already end at "ab".
    EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), u"ab");
    EXPECT_EQ(WideToUtf8(std::u16string(u"ab\0cd", 5)), "ab");
    EXPECT_EQ(AnsiToUtf8(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(Utf8ToAnsi(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(Utf8ToWide(std::string("\0cd", 3)), u"");
}

TEST(TextEncoding, EmptyAndNullTextGiveEmptyTextWithoutLogLine)
{
    const LogCapture log;
    EXPECT_EQ(Utf8ToWide(std::string()), u"");
    EXPECT_EQ(WideToUtf8(std::u16string()), "");
    // A null pointer counts as empty text, not as an error.
    EXPECT_EQ(Utf8ToWide(static_cast<const char*>(nullptr)), u"");
    EXPECT_EQ(WideToUtf8(static_cast<const char16_t*>(nullptr)), "");
    EXPECT_EQ(AnsiToUtf8(""), "");
    EXPECT_EQ(Utf8ToAnsi(""), "");
    EXPECT_EQ(CodePageToWideChar("", 1252), u"");
    EXPECT_EQ(WideCharToCodePage(u"", 1252), "");
    // The same unknown page logs a warning when there is text to convert, as
    // UnknownCodePageLogsWarningAndGivesEmptyText checks.
    EXPECT_EQ(WideCharToCodePage(u"", 12345), "")
        << "nothing to convert, so no converter is needed";
    EXPECT_EQ(log.text(), "");
}

// Code pages other than UTF-8 go through iconv; Python's codecs are the reference.
TEST(TextEncoding, Windows1252MatchesPythonCodec)
{
    // Starts at 1 because the text is passed as a C string, which a zero byte would end.
    std::string everyByte;
    for (int b = 1; b < 256; ++b)
        everyByte.push_back(static_cast<char>(b));
    // cp1252 leaves a few bytes undefined, 0x81 among them. Python's 'replace' maps those to
    // U+FFFD, and ours must do the same.
    const ProcessResult decoded = runProcess(
        {"python3", "-c",
         "import sys; print(bytes.fromhex(sys.stdin.read().strip()).decode('cp1252', 'replace').encode('utf-16-le').hex())"},
        withInput(toHex(everyByte)));
    ASSERT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(hexOfWide(CodePageToWideChar(everyByte.c_str(), 1252)),
              decoded.out.substr(0, decoded.out.find('\n')));

    // Characters cp1252 lacks become "?", as with the system converter's default character.
    const std::u16string text = u"caf\u00E9 \u20AC \u65E5 \U0001F600 end";
    // é and € exist in cp1252 and become E9 and 80. The emoji is two UTF-16 units but one
    // character, so it must give a single "?", just like the Japanese character.
    const ProcessResult encoded = runProcess(
        {"python3", "-c",
         "import sys; print(bytes.fromhex(sys.stdin.read().strip()).decode('utf-16-le').encode('cp1252', 'replace').hex())"},
        withInput(hexOfWide(text)));
    ASSERT_EQ(encoded.exitCode, 0);
    EXPECT_EQ(toHex(WideCharToCodePage(text.c_str(), 1252)),
              encoded.out.substr(0, encoded.out.find('\n')));
}

// glibc's converters drop the tag characters U+E0000 to U+E007F silently when the target
// lacks them; the system converter gives the default character, as Python's "replace" does.
TEST(TextEncoding, TagCharactersBecomeDefaultCharacterWhereTheCharsetLacksThem)
{
    const std::u16string text = u"a\U000E0001b\U000E007F\U000E0020c \U0001F600 \U000E0100 \u00E9";
    // Each row names one charset twice, by number for our function and by codec name for Python;
    // the two must stay in step.
    const struct {
        unsigned int codePage;
        const char* codec;
    } cases[] = {{1252, "cp1252"}, {20127, "ascii"}, {28591, "latin-1"}};
    for (const auto& c : cases) {
        const tqtest::ProcessResult encoded = tqtest::runProcess(
            {"python3", "-c",
             std::string(
                 "import sys; print(bytes.fromhex(sys.stdin.read().strip()).decode('utf-16-le').encode('") +
                 c.codec + "', 'replace').hex())"},
            tqtest::withInput(hexOfWide(text)));
        ASSERT_EQ(encoded.exitCode, 0);
        EXPECT_EQ(toHex(WideCharToCodePage(text.c_str(), c.codePage)),
                  encoded.out.substr(0, encoded.out.find('\n')))
            << c.codec;
    }
    // A charset that holds them keeps them.
    EXPECT_EQ(CodePageToWideChar(WideCharToCodePage(text.c_str(), 54936).c_str(), 54936), text);
}

TEST(TextEncoding, UnknownCodePageLogsWarningAndGivesEmptyText)
{
    const LogCapture log;
    EXPECT_EQ(CodePageToWideChar("abc", 12345), u"");
    EXPECT_EQ(WideCharToCodePage(u"abc", 12345), "");
    // Taken from the system's constant, so the expected text does not depend on its number.
    const std::string error = std::to_string(EINVAL);
    EXPECT_EQ(log.withoutTimes(),
              " [Warning][time]: CodePageToWideChar: MultiByteToWideChar returned error: " + error +
                  "\n"
                  " [Warning][time]: WideCharToCodePage: WideCharToMultiByte returned error: " +
                  error + "\n");
}

TEST(TextEncoding, IllFormedInputIsNotAnError)
{
    const LogCapture log;
    // C0 80 is an overlong form of NUL. It must neither end the text nor decode to NUL; each byte
    // becomes one U+FFFD.
    EXPECT_EQ(Utf8ToWide(std::string("\xC0\x80")), u"\uFFFD\uFFFD");
    EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(CodePageToWideChar("\x81", 1252), u"\uFFFD");
    // Replacement is part of a successful conversion, so nothing may be logged for it.
    EXPECT_EQ(log.text(), "");
}

// The ANSI side is the charset of the current locale.
class AnsiConversion : public ::testing::Test {
protected:
    // Runs once before the fixture's tests, so the locale is compiled a single time. The process
    // id in the folder name keeps parallel runs apart.
    static void SetUpTestSuite()
    {
        // A Latin-1 locale of our own, compiled into a temporary folder.
        localeFolder = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                                 ("tq-locale-" + std::to_string(getpid())));
        std::filesystem::create_directories(*localeFolder);
        const std::string target = (*localeFolder / "en_US.ISO-8859-1").string();
        // The outcome is stored, not asserted, so a machine that cannot build the locale skips the
        // Latin-1 test and still runs the others.
        latin1Built =
            runProcess({"localedef", "-i", "en_US", "-f", "ISO-8859-1", target}).exitCode == 0;
        // glibc's setlocale looks for locales in this folder, so it must be set before a test asks
        // for the Latin-1 one.
        setenv("LOCPATH", localeFolder->c_str(), 1);
    }
    // LOCPATH goes before the folder does, so it never names a deleted path, and the path object
    // goes last because remove_all still reads it.
    static void TearDownTestSuite()
    {
        unsetenv("LOCPATH");
        std::filesystem::remove_all(*localeFolder);
        delete localeFolder;
    }
    // The locale belongs to the whole process. Without this reset, a test that runs later would
    // convert ANSI text in the locale left behind.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    // Owned by the suite: created in SetUpTestSuite, deleted in TearDownTestSuite, and null before
    // that.
    static std::filesystem::path* localeFolder;
    static bool latin1Built;
};
std::filesystem::path* AnsiConversion::localeFolder = nullptr;
bool AnsiConversion::latin1Built = false;

TEST_F(AnsiConversion, Latin1LocaleConvertsLikePythonLatin1)
{
    // The flag is tested first, so setlocale is not called for a locale that failed to build;
    // setlocale itself returns null if it cannot load it.
    if (!latin1Built || std::setlocale(LC_ALL, "en_US.ISO-8859-1") == nullptr)
        GTEST_SKIP() << "cannot build a Latin-1 locale here";
    // Latin-1 bytes equal their code points, so E9 is U+00E9 and becomes C3 A9, and FF is U+00FF
    // and becomes C3 BF.
    EXPECT_EQ(AnsiToUtf8("caf\xE9 \xFF"), "caf\xC3\xA9 \xC3\xBF");
    const std::string utf8 = "caf\xC3\xA9 \xE2\x82\xAC";  // café €: no euro sign in Latin-1
    const ProcessResult python = runProcess(
        {"python3", "-c",
         "import sys; print(bytes.fromhex(sys.argv[1]).decode().encode('latin-1', 'replace').hex())",
         toHex(utf8)});
    // é becomes E9 and the euro sign "?", so both sides give 636166e9203f.
    EXPECT_EQ(toHex(Utf8ToAnsi(utf8)), python.out.substr(0, python.out.find('\n')));
    EXPECT_EQ(Utf8ToAnsi(utf8.c_str()), Utf8ToAnsi(utf8));
}

TEST_F(AnsiConversion, AsciiLocaleReplacesWhatItCannotHold)
{
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    EXPECT_EQ(AnsiToUtf8("a\xE9"
                         "b"),
              "a\xEF\xBF\xBD"
              "b");
    // The two bytes of é make one character and so one "?", while in the direction above a single
    // byte that ASCII lacks becomes U+FFFD.
    EXPECT_EQ(Utf8ToAnsi("a\xC3\xA9"
                         "b"),
              "a?b");
}

TEST_F(AnsiConversion, Utf8LocalePassesTextThroughAndMendsIllFormedBytes)
{
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    EXPECT_EQ(AnsiToUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
    // A lead byte with nothing after it is replaced, so even with UTF-8 on both sides the text is
    // decoded and not merely copied.
    EXPECT_EQ(AnsiToUtf8("a\xC3"), "a\xEF\xBF\xBD");
    EXPECT_EQ(Utf8ToAnsi("caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST(TextEncoding, SystemErrorTextIsTheSystemMessageWithLineBreak)
{
    // Error messages follow the locale's language, so it is set here to match the untranslated
    // text expected from Python. This test is outside the fixture and gets no reset from it.
    std::setlocale(LC_ALL, "C");
    const ProcessResult python = runProcess({"python3", "-c", "import os; print(os.strerror(2))"});
    ASSERT_EQ(python.exitCode, 0);
    EXPECT_EQ(SystemErrorText(2), python.out);  // print ends it with the line break
}
