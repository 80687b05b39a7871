// The installation's id file, "legacy_system_id" from the product id, and the
// installation token checked by `openssl enc -d`, Python's uuid and hashlib.
#include "common/settings/Settings.h"

#include "ChatterTestSupport.h"
#include "platform/RegistryPayload.h"
#include "platform/registry/Registry.h"
#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/Hex.h"
#include "support/LogCapture.h"
#include "support/SettingsSandbox.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

using namespace Registry;
namespace fs = std::filesystem;

namespace {

// Runs a real Settings object in a fresh sandbox for each fixture test. Tests seed registry values
// through put and its wrappers, or plant files where the id is kept, then call Settings and check
// the value returned, what lies on disk afterwards and the log text. getInstallId is the root of
// the chain: it also fills the legacy id, and the token carries a digest of its result. A
// LogCapture has to exist before the call whose messages it should hold. The hex digit test at the
// end needs no store.
constexpr char16_t kZovodev[] = u"Software\\Brindle\\Zovodev";
constexpr char16_t kCurrentVersion[] = u"SOFTWARE\\MICROSOFT\\Windows NT\\CurrentVersion";
// The tests' own token key; a deployment supplies its key at install time.
const std::string kTestTokenKey = "Tq-test-token-key-000024";

// Copies each char into one UTF-16 unit without decoding, so the input must be ASCII; a UTF-8
// sequence would come out as several wrong units.
std::u16string wide(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

using tqtest::readFile;
using tqtest::writeFile;

// A nonzero exit is recorded as a failure of the running test, but the output is still returned.
// Scripts print with end='' so that it can be compared exactly.
std::string python(const std::string& script, const std::string& input = {})
{
    const tqtest::ProcessResult result =
        tqtest::runProcess({"python3", "-c", script}, tqtest::withInput(input));
    EXPECT_EQ(result.exitCode, 0) << script;
    return result.out;
}

// Masks off the file type bits and prints octal without a leading zero: a private folder's st_mode
// of 040700 becomes "700".
std::string modeOf(const std::string& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    char text[8];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(status.st_mode & 07777));
    return text;
}

class InstallIdTest : public ::testing::Test {
protected:
    // Members are built in this order: the sandbox must exist before its path can go into the
    // machine store's variable, and settings comes after both.
    tqtest::SettingsSandbox sandbox{tqtest::SettingsSandbox::Options{true}};
    // The machine-wide store lives in the sandbox too, wherever the stand-in keeps it.
    chatter_test::ScopedEnv machineStore{"TQ_MACHINE_REGISTRY", sandbox.path() + "/machine"};
    Settings settings;

    void SetUp() override
    {
        Key key;
        ASSERT_EQ(createKey(Hive::CurrentUser, kZovodev, KEY_ALL_ACCESS, key), ERROR_SUCCESS);
    }

    // Runs again for keys that exist already, so createKey has to succeed on those too. A failed
    // ASSERT leaves only this helper, not the calling test.
    static void put(Hive hive, const char16_t* keyPath, const std::u16string& name, ValueType type,
                    const std::vector<unsigned char>& data)
    {
        Key key;
        ASSERT_EQ(createKey(hive, keyPath, KEY_ALL_ACCESS, key), ERROR_SUCCESS);
        ASSERT_EQ(setValue(key, name, type, data.data(), static_cast<std::uint32_t>(data.size())),
                  ERROR_SUCCESS);
    }
    // Stores two bytes per character and adds no NUL, so a 24-character token key takes 48 bytes.
    static void putText(Hive hive, const char16_t* keyPath, const std::string& name,
                        const std::string& text)
    {
        put(hive, keyPath, wide(name), REG_SZ, tqtest::textData(wide(text)));
    }
    void putTokenKey(const std::string& key)
    {
        putText(Hive::LocalMachine, kZovodev, "installation_token_key", key);
    }

    std::string storage() const { return sandbox.home() + "/.brindle"; }
    std::string idFile() const { return storage() + "/installid"; }

    // Shows whether anything besides the id file was left behind. The iterator throws if the
    // folder is missing, so call it only once the storage exists.
    std::vector<std::string> storageEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(storage()))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

// uuid.UUID also accepts braces, capitals and missing hyphens, hence the comparison with str(u),
// which admits only the lower-case hyphenated form. Malformed text makes the script raise, which
// python() reports as a failure as well.
bool isVersionFourUuid(const std::string& id)
{
    const std::string answer = python(
        "import sys, uuid\ns = sys.stdin.read()\nu = uuid.UUID(s)\n"
        "print(u.version == 4 and u.variant == uuid.RFC_4122 and str(u) == s, end='')",
        id);
    return answer == "True";
}

}  // namespace

TEST_F(InstallIdTest, FirstCallWritesTheIdAndLaterCallsReadIt)
{
    tqtest::LogCapture log;
    const std::string id = settings.getInstallId();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_TRUE(isVersionFourUuid(id)) << id;
    // Exact equality also shows that no line feed follows the id in the file.
    EXPECT_EQ(readFile(idFile()), id);
    EXPECT_EQ(modeOf(storage()), "700");
    EXPECT_EQ(storageEntries(), std::vector<std::string>{"installid"});
    EXPECT_NE(log.text().find("Install id path:  " + idFile()), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Couldn't open install id file for read."), std::string::npos)
        << log.text();

    EXPECT_EQ(settings.getInstallId(), id);
    // A second Settings object has no memory of the first call, so the same id must have come from
    // the file.
    EXPECT_EQ(Settings().getInstallId(), id);
}

namespace {

struct IdFileCase {
    const char* name;
    std::string content;
    bool kept;
};

void PrintTo(const IdFileCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<IdFileCase> idFileCases()
{
    const std::string earlier = "0f8fad5b-d9cb-469f-a165-70867728950e";
    return {
        {"empty", "", false},
        {"35_bytes", earlier.substr(0, 35), false},
        {"36_x", std::string(36, 'x'), true},
        {"an_id", earlier, true},
        {"id_and_line_feed", earlier + "\n", false},
        {"NUL_inside", earlier.substr(0, 10) + std::string(1, '\0') + earlier.substr(11), false},
        {"NUL_after_36", earlier + std::string(1, '\0'), false},
    };
}

class InstallIdFileTest : public InstallIdTest, public ::testing::WithParamInterface<IdFileCase> {};

}  // namespace

TEST_P(InstallIdFileTest, FileContentsKeptOrReplaced)
{
    const IdFileCase& c = GetParam();
    fs::create_directories(storage());
    writeFile(idFile(), c.content);
    tqtest::LogCapture log;
    const std::string id = settings.getInstallId();
    if (c.kept) {
        EXPECT_EQ(id, c.content);
        EXPECT_EQ(log.text().find("Couldn't read install id"), std::string::npos);
    } else {
        EXPECT_NE(id, c.content.substr(0, 36));
        EXPECT_TRUE(isVersionFourUuid(id));
        EXPECT_NE(log.text().find("Couldn't read install id from install id file."),
                  std::string::npos)
            << log.text();
    }
    EXPECT_EQ(readFile(idFile()), id);
    EXPECT_EQ(settings.getInstallId(), id);
}

INSTANTIATE_TEST_SUITE_P(Contents, InstallIdFileTest, ::testing::ValuesIn(idFileCases()),
                         [](const ::testing::TestParamInfo<IdFileCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(InstallIdTest, FolderInThePlaceOfTheFileYieldsAnIdEachTime)
{
    // Makes a folder named like the id file, so it can be neither read nor overwritten as a file.
    // With nowhere to keep the id, each call makes another one.
    fs::create_directories(idFile());
    tqtest::LogCapture log;
    const std::string first = settings.getInstallId();
    const std::string second = settings.getInstallId();
    EXPECT_TRUE(isVersionFourUuid(first));
    EXPECT_NE(first, second);
    EXPECT_TRUE(fs::is_directory(idFile()));
    EXPECT_NE(log.text().find("Couldn't open install id file for read."), std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("Couldn't write install id:  4"), std::string::npos) << log.text();
    EXPECT_EQ(storageEntries(), std::vector<std::string>{"installid"});  // no temporary file left
}

TEST_F(InstallIdTest, MissingStorageFolderIsCreatedPrivate)
{
    const std::string deep = sandbox.path() + "/store-a/store-b/store-c";
    settings.setStorageHiddenLocation(deep);
    const std::string id = settings.getInstallId();
    EXPECT_EQ(readFile(deep + "/installid"), id);
    // The folders created on the way must be private too, not only the last one.
    for (const std::string& folder :
         {sandbox.path() + "/store-a", sandbox.path() + "/store-a/store-b", deep})
        EXPECT_EQ(modeOf(folder), "700") << folder;
    EXPECT_EQ(settings.getInstallId(), id);
}

TEST_F(InstallIdTest, StorageThatCannotBeMadeStillGivesAnId)
{
    // A regular file stands where a parent folder is needed, so creating the storage fails for
    // root as well.
    writeFile(sandbox.path() + "/a-file", "x");
    settings.setStorageHiddenLocation(sandbox.path() + "/a-file/store");
    tqtest::LogCapture log;
    const std::string first = settings.getInstallId();
    EXPECT_TRUE(isVersionFourUuid(first));
    EXPECT_NE(settings.getInstallId(), first);
    EXPECT_NE(log.text().find("Couldn't open install id for write."), std::string::npos)
        << log.text();
}

TEST_F(InstallIdTest, ReadOnlyStorageFolderIsLogged)
{
    // Root passes every permission check: as root the case runs as an unprivileged user.
    if (tqtest::rerunUnprivilegedIfRoot())
        return;
    fs::create_directories(storage());
    ASSERT_EQ(::chmod(storage().c_str(), 0500), 0);
    tqtest::LogCapture log;
    const std::string id = settings.getInstallId();
    ::chmod(storage().c_str(), 0700);
    EXPECT_TRUE(isVersionFourUuid(id));
    EXPECT_NE(log.text().find("Couldn't open install id for write."), std::string::npos)
        << log.text();
    EXPECT_FALSE(fs::exists(idFile()));
}

TEST_F(InstallIdTest, LegacySystemIdFilledFromTheProductIdOrKept)
{
    putText(Hive::LocalMachine, kCurrentVersion, "ProductId", "00330-80000-00000-AA123");
    settings.getInstallId();
    EXPECT_EQ(settings.readValue("legacy_system_id"), "00330-80000-00000-AA123");

    // The product id is still in the registry here, so this shows that a value already present
    // wins over it.
    settings.writeValue("legacy_system_id", "earlier-system-id");
    settings.getInstallId();
    EXPECT_EQ(settings.readValue("legacy_system_id"), "earlier-system-id");
}

TEST_F(InstallIdTest, ProductIdReadsAnyTypeUpToItsFirstNul)
{
    struct Case {
        std::string what;
        ValueType type;
        std::vector<unsigned char> data;
        std::string expected;
    };
    const std::string text = "ABC";
    // Text types are decoded from UTF-16, binary data is taken byte by byte, and both end at the
    // first NUL or at the end of the data. The last case holds 200 * 2 = 400 bytes, too many, and
    // gives empty text instead of a shortened id.
    const Case cases[] = {
        {"text", REG_SZ, tqtest::textData(u"00330-80000\0tail"), "00330-80000"},
        {"expandable text", REG_EXPAND_SZ, tqtest::textData(u"12345"), "12345"},
        {"bytes", REG_BINARY, {'A', 'B', 'C', 0, 'D'}, "ABC"},
        {"bytes without NUL", REG_BINARY, {'x', 'y'}, "xy"},
        {"more than 255 bytes", REG_SZ, tqtest::textData(std::u16string(200, u'z')), ""},
    };
    for (const Case& c : cases) {
        put(Hive::LocalMachine, kCurrentVersion, u"ProductId", c.type, c.data);
        tqtest::LogCapture log;
        EXPECT_EQ(settings.getWindowsProductId(), c.expected) << c.what;
        // An empty expectation marks the failing case; exactly one of the two log messages must
        // appear for each entry.
        const bool read = !c.expected.empty();
        EXPECT_EQ(
            log.text().find("Success getting value from key:  ProductId") != std::string::npos,
            read)
            << c.what << log.text();
        EXPECT_EQ(log.text().find("Failed getting value from key: ProductId") != std::string::npos,
                  !read)
            << c.what << log.text();
    }
}

TEST_F(InstallIdTest, MissingProductIdLeavesLegacyIdEmpty)
{
    tqtest::LogCapture log;
    EXPECT_EQ(settings.getWindowsProductId(), "");
    EXPECT_NE(log.text().find("Failed opening registry: read registry"), std::string::npos)
        << log.text();
    settings.getInstallId();
    // readValue gives empty text for a missing value as well, so this does not tell whether an
    // empty one was written.
    EXPECT_EQ(settings.readValue("legacy_system_id"), "");
}

TEST_F(InstallIdTest, TokenDecryptsToTheDigestOfTheId)
{
    putTokenKey(kTestTokenKey);
    tqtest::LogCapture log;
    const std::string token = settings.getInstallationToken();
    // Has to be an ASSERT, because the substr(16) below throws on a token that is too short.
    ASSERT_TRUE(std::regex_match(token, std::regex("[0-9A-F]{64}"))) << token;
    const std::string id = settings.getInstallId();

    // The 64 digits are 32 bytes: the first 16 digits are the 8-byte IV, the other 48 are 24 bytes
    // of ciphertext, three DES blocks. The plain text is filled up with NULs, so -nopad keeps
    // openssl from looking for padding and failing.
    const tqtest::ProcessResult plain =
        tqtest::runProcess({"openssl", "enc", "-d", "-des-ede3-cbc", "-nopad", "-K",
                            tqtest::toHex(kTestTokenKey), "-iv", token.substr(0, 16)},
                           tqtest::withInput(tqtest::fromHex(token.substr(16))));
    ASSERT_EQ(plain.exitCode, 0);
    const std::string head = python(
        "import sys, hashlib; print(hashlib.sha256(sys.stdin.buffer.read()).hexdigest()[:15], end='')",
        id);
    // 15 digest digits, 3 characters and 6 NULs make up the 24 bytes.
    EXPECT_EQ(plain.out, head + "-16" + std::string(6, '\0'));

    EXPECT_NE(log.text().find("Installation ID"), std::string::npos);
    EXPECT_EQ(log.text().find(kTestTokenKey), std::string::npos) << "the key was logged";
}

TEST_F(InstallIdTest, TokensInTheSameSecondDiffer)
{
    putTokenKey(kTestTokenKey);
    const std::string first = settings.getInstallationToken();
    const std::string second = settings.getInstallationToken();
    ASSERT_EQ(first.size(), 64u);
    ASSERT_EQ(second.size(), 64u);
    // The IV must differ between calls even when the id and the clock's second do not; under CBC
    // that changes the ciphertext too.
    EXPECT_NE(first.substr(0, 16), second.substr(0, 16));
    EXPECT_NE(first.substr(16), second.substr(16));
}

TEST_F(InstallIdTest, NoUsableKeyGivesNoToken)
{
    // Only a key of exactly 24 bytes is usable: 23 and 25 are refused. The empty entry must stay
    // first, because it stores nothing and so tests a missing value; later rounds leave their key
    // behind.
    for (const std::string& key :
         {std::string(), kTestTokenKey.substr(0, 23), kTestTokenKey + "5"}) {
        if (!key.empty())
            putTokenKey(key);
        tqtest::LogCapture log;
        EXPECT_EQ(settings.getInstallationToken(), "") << key;
        EXPECT_NE(log.text().find("Installation token key is not configured."), std::string::npos)
            << log.text();
        // Searching for empty text always succeeds, so the check makes sense only for a stored
        // key. Twelve characters are enough to notice a partly logged key.
        if (!key.empty()) {
            EXPECT_EQ(log.text().find(key.substr(0, 12)), std::string::npos)
                << "the key was logged";
        }
        // The id is made all the same.
        EXPECT_EQ(readFile(idFile()).size(), 36u);
    }
    // A key of the current user's settings is not the installation's key.
    putText(Hive::CurrentUser, kZovodev, "installation_token_key", kTestTokenKey);
    // The loop's last key is still in the machine store, so it is removed to leave the current
    // user's valid key as the only one.
    Key machine;
    ASSERT_EQ(openKey(Hive::LocalMachine, kZovodev, KEY_ALL_ACCESS, machine), ERROR_SUCCESS);
    deleteValue(machine, u"installation_token_key");
    EXPECT_EQ(settings.getInstallationToken(), "");
}

TEST(AppendHex, DigitCountsAndLetterBases)
{
    const unsigned char bytes[] = {0xAB, 0x01, 0xF0};
    struct Case {
        std::size_t digits;
        char base;
        std::string expected;
    };
    // An odd count ends with the high half of a byte: 3 digits of AB 01 give "AB0". The base is
    // the letter for ten, so 0xB becomes 'A' + 1 = 'B'. Six digits use up the three bytes.
    const Case cases[] = {
        {0, 'A', "prefix:"},     {1, 'A', "prefix:A"},      {3, 'A', "prefix:AB0"},
        {4, 'a', "prefix:ab01"}, {6, 'A', "prefix:AB01F0"}, {5, 'a', "prefix:ab01f"},
    };
    for (const Case& c : cases) {
        std::string text = "prefix:";
        Settings::appendHex(text, bytes, c.digits, c.base);
        EXPECT_EQ(text, c.expected) << c.digits;
    }
}
