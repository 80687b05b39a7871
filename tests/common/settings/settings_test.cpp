// The settings store over the registry stand-in: text conversions, the
// 1024-byte read limit, booleans, numbers with their defaults and limits, the hidden
// storage folder, setters that skip empty texts, and other processes.
#include "SettingsStoreTest.h"

#include "common/settings/Settings.h"
#include "platform/RegistryPayload.h"
#include "platform/registry/Registry.h"
#include "support/CaseName.h"
#include "support/ChildProcess.h"
#include "support/PasswordHome.h"
#include "support/SettingsSandbox.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <optional>

#include <sys/stat.h>

using namespace Registry;

namespace {

// The path is relative to a hive. The fixture's own handle and the Settings object both work on
// this key, so a value put through one is visible through the other. On disk the folder names are
// lower case, as the log key test shows.
constexpr char16_t kZovodev[] = u"Software\\Brindle\\Zovodev";

class SettingsTest : public SettingsStoreTest {};

TEST_F(SettingsTest, ATextIsStoredAsUtf16WithoutATerminator)
{
    settings.writeValue("screenshot_selectedcolor", "255,0,0");
    ValueType type = REG_NONE;
    const auto data = raw(u"screenshot_selectedcolor", &type);
    ASSERT_TRUE(data);
    EXPECT_EQ(type, REG_SZ);
    // Comparing whole byte vectors also checks the length: 14 bytes here, with no zero pair at the
    // end.
    EXPECT_EQ(*data, tqtest::textData(u"255,0,0"));
    EXPECT_EQ(settings.readValue("screenshot_selectedcolor"), "255,0,0");

    settings.writeValue("empty", "");
    // Writing the empty text leaves a value with zero bytes; it does not delete the value.
    ASSERT_TRUE(raw(u"empty"));
    EXPECT_TRUE(raw(u"empty")->empty());
}

TEST_F(SettingsTest, UnicodeTextRoundTrips)
{
    const std::string text = "D:\\Users\\Jürgen\\云\\😀";
    settings.writeValue("Location", text);
    // The emoji lies outside the basic plane, so it is four bytes in UTF-8 and a surrogate pair in
    // UTF-16. The conversion has to handle both forms.
    EXPECT_EQ(stored(u"Location"), u"D:\\Users\\Jürgen\\云\\😀");
    // Value names are matched without regard to case: written as "Location", found as "location".
    EXPECT_EQ(settings.readValue("location"), text);
    settings.writeValue("Grüße", "x");
    EXPECT_EQ(stored(u"GRÜSSE"), std::nullopt) << "simple folding: ß is not ss";
    EXPECT_EQ(settings.readValue("grüße"), "x");
}

TEST_F(SettingsTest, ReadsAreLimitedTo1024Bytes)
{
    struct Case {
        std::size_t units;
        bool whole;
    };
    // The limit is in bytes and the lengths are in code units: 512 units are exactly 1024 bytes
    // and are read whole, 513 are 1026 bytes. A text over the limit reads as empty, not as its
    // first 512 units.
    for (const Case c :
         {Case{1, true}, Case{511, true}, Case{512, true}, Case{513, false}, Case{2000, false}}) {
        const std::u16string text(c.units, u'a');
        put(u"long", text);
        EXPECT_EQ(settings.readValue("long"), c.whole ? std::string(c.units, 'a') : "")
            << c.units << " code units";
    }
}

TEST_F(SettingsTest, DataWithATerminatingNulReadTheSame)
{
    // The length is given explicitly because the constructor would otherwise stop at the NUL: ten
    // characters and the NUL make 11 code units.
    putRaw(u"Location", REG_SZ, tqtest::textData(std::u16string(u"/opt/suite\0", 11)));
    EXPECT_EQ(settings.readValue("Location"), "/opt/suite");
    // The text ends at the first NUL, even when more data follows it.
    putRaw(u"Location", REG_SZ, tqtest::textData(std::u16string(u"ab\0cd", 5)));
    EXPECT_EQ(settings.readValue("Location"), "ab");
    // 511 code units and a NUL: 1024 bytes, read whole.
    putRaw(u"Location", REG_SZ, tqtest::textData(std::u16string(511, u'z') + u'\0'));
    EXPECT_EQ(settings.readValue("Location"), std::string(511, 'z'));
    // An odd byte count: the last half code unit is dropped.
    putRaw(u"Location", REG_SZ, {'a', 0, 'b', 0, 'c'});
    EXPECT_EQ(settings.readValue("Location"), "ab");
}

TEST_F(SettingsTest, MissingValuesKeysAndOtherTypesReadAsEmpty)
{
    EXPECT_EQ(settings.readValue("nothing_here"), "");
    const std::uint32_t number = 1;
    putRaw(u"dword", REG_DWORD, {1, 0, 0, 0});
    // These bytes would read as "on" under REG_SZ. The type alone makes the value unreadable, and
    // an expandable string is refused too.
    putRaw(u"binary", REG_BINARY, tqtest::textData(u"on"));
    putRaw(u"expand", REG_EXPAND_SZ, tqtest::textData(u"on"));
    (void)number;
    EXPECT_EQ(settings.readValue("dword"), "");
    EXPECT_EQ(settings.readValue("binary"), "");
    EXPECT_EQ(settings.readValue("expand"), "");
    // As REG_SZ this "1" would turn the log on, so the boolean getter follows the same type rule
    // as readValue.
    putRaw(u"system_log_enable", REG_BINARY, tqtest::textData(u"1"));
    EXPECT_FALSE(settings.getSystemLogEnable());

    key.close();
    // With the whole key gone, a read still gives the empty text and not an error.
    ASSERT_EQ(deleteKey(Hive::CurrentUser, kZovodev), ERROR_SUCCESS);
    EXPECT_EQ(settings.readValue("dword"), "");
}

TEST_F(SettingsTest, WritesToAMissingKeyChangeNothing)
{
    key.close();
    ASSERT_EQ(deleteKey(Hive::CurrentUser, kZovodev), ERROR_SUCCESS);
    // Neither call reports anything to its caller when the key is missing. The failed open below
    // shows that they did not create it.
    settings.writeValue("Location", "/opt");
    settings.setScreenshotFolderLocation("/tmp/shots");
    Key gone;
    EXPECT_EQ(openKey(Hive::CurrentUser, kZovodev, KEY_READ, gone), ERROR_FILE_NOT_FOUND)
        << "the store never creates its key";
    // The getters fall back to the same results as for unset values. The check-in default of 900
    // is raised to half of the default cut-off, 3600 / 2 = 1800.
    EXPECT_EQ(settings.getCheckInTimeInSeconds(), 1800);
    EXPECT_EQ(settings.getMaximumCachedLogRows(), 500);
    EXPECT_EQ(settings.getCheckinCutoff(), 3600);
    EXPECT_FALSE(settings.getSystemLogEnable());
    // Never empty, even when it cannot be stored.
    ::setenv("USERPROFILE", "/home/someone", 1);
    EXPECT_EQ(Settings::getStorageHiddenLocation(), "/home/someone/.brindle");
}

TEST_F(SettingsTest, GetValueAndSetValueAreReadValueAndWriteValue)
{
    settings.setValue("cid", "abc");
    EXPECT_EQ(stored(u"cid"), u"abc");
    EXPECT_EQ(settings.getValue("CID"), "abc");
    settings.setValue("cid", "");
    // This differs from the named setters for the screenshot and storage values, which leave the
    // stored value alone when given an empty text.
    EXPECT_EQ(stored(u"cid"), u"") << "the core operations store the empty text too";
}

TEST_F(SettingsTest, TextAccessorsReadTheirValues)
{
    struct Case {
        const char16_t* name;
        // Lambdas without captures convert to plain function pointers, so one table can hold all
        // the getters.
        std::string (*get)(const Settings&);
    };
    const Case cases[] = {
        {u"Cloud_Home_Folder_ember2", [](const Settings& s) { return s.getCloudHomeFolder(); }},
        {u"screenshot_folder_location",
         [](const Settings& s) { return s.getScreenshotFolderLocation(); }},
        {u"screenshot_selectedcolor",
         [](const Settings& s) { return s.getScreenshotSelectedColor(); }},
        {u"Location", [](const Settings& s) { return s.GetProgramLocation(); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.get(settings), "") << "not set";
        put(c.name, u"value of it");
        EXPECT_EQ(c.get(settings), "value of it");
    }
}

// The log key is an installation setting: the machine-wide store holds it for every
// user, and a value of that name in the user's own store changes nothing.
TEST_F(SettingsTest, TheLogKeyComesOnlyFromTheMachineWideStore)
{
    // A value of the right name in the user's store is not even a fallback: the key stays empty
    // until the machine-wide store has one.
    put(u"log_encryption_key", u"user-chosen-key!");
    EXPECT_EQ(settings.getLogEncryptionKey(), "");

    sandbox.setValue("log_encryption_key", "Machine-Key-0001",
                     tqtest::SettingsSandbox::Hive::LocalMachine);
    EXPECT_EQ(settings.getLogEncryptionKey(), "Machine-Key-0001");
    // The user's writes go to the user's store.
    settings.writeValue("log_encryption_key", "another-key-0002");
    EXPECT_EQ(settings.getLogEncryptionKey(), "Machine-Key-0001");

    // A second user on the same machine: a store of their own, the same key.
    const std::string machine = sandbox.machineStore();
    {
        // The order matters: the second sandbox is set up first, and the variable is then pointed
        // at the first sandbox's machine store, so that store is in force whatever the constructor
        // did.
        tqtest::SettingsSandbox otherUser;
        ::setenv("TQ_MACHINE_REGISTRY", machine.c_str(), 1);
        Key own;
        ASSERT_EQ(createKey(Hive::CurrentUser, kZovodev, KEY_ALL_ACCESS, own), ERROR_SUCCESS);
        // The second user's key exists but holds no log key, so this text can only have come from
        // the shared machine-wide store.
        EXPECT_EQ(Settings().getLogEncryptionKey(), "Machine-Key-0001");
    }

    // Everybody may read what the installation wrote; only its owner may change it.
    const std::string keyFolder = machine + "/HKEY_LOCAL_MACHINE/software/brindle/zovodev";
    for (const std::string& path : {machine + "/HKEY_LOCAL_MACHINE", keyFolder}) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
        // The mask drops the file type bits and keeps the permissions together with the set-id and
        // sticky bits, so none of those may be set either.
        EXPECT_EQ(info.st_mode & 07777, 0755u) << path;
    }
    struct stat info {};
    ASSERT_EQ(::stat((keyFolder + "/log_encryption_key.val").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// Without TQ_MACHINE_REGISTRY the machine-wide store is the system's one folder.
TEST_F(SettingsTest, TheMachineWideStoreIsOneSystemFolder)
{
    EXPECT_EQ(rootFolder(Hive::LocalMachine), sandbox.machineStore());
    ::unsetenv("TQ_MACHINE_REGISTRY");
    // With the variable unset, the fixed system folder is used.
    EXPECT_EQ(rootFolder(Hive::LocalMachine), "/etc/brindle-registry");
    ::setenv("TQ_MACHINE_REGISTRY", "relative/path", 1);
    // A relative path counts as no setting, so the result does not depend on the current
    // directory.
    EXPECT_EQ(rootFolder(Hive::LocalMachine), "/etc/brindle-registry");
    // The variable moves the machine-wide store only; the user's store stays where the sandbox put
    // it.
    EXPECT_EQ(rootFolder(Hive::CurrentUser), sandbox.storeFolder());
}

// For these setters an empty text means "nothing to set". It neither creates a value nor erases an
// earlier one, so they cannot be used to clear a setting.
TEST_F(SettingsTest, SettersSkipTheEmptyText)
{
    struct Case {
        const char16_t* name;
        void (Settings::*set)(const std::string&) const;
    };
    const Case cases[] = {
        {u"screenshot_folder_location", &Settings::setScreenshotFolderLocation},
        {u"screenshot_selectedcolor", &Settings::setScreenshotSelectedColor},
        {u"storage_hidden_location", &Settings::setStorageHiddenLocation},
    };
    for (const Case& c : cases) {
        (settings.*c.set)("");
        EXPECT_EQ(stored(c.name), std::nullopt) << "nothing written when not set";
        (settings.*c.set)("first");
        EXPECT_EQ(stored(c.name), u"first");
        (settings.*c.set)("");
        EXPECT_EQ(stored(c.name), u"first") << "left unchanged";
    }
}

// The text is compared exactly, with no trimming and no case folding. "11" shows that starting
// with an accepted text is not enough.
TEST_F(SettingsTest, SystemLogEnableIsTrueOnlyForOnOrOne)
{
    const std::pair<std::optional<std::u16string>, bool> cases[] = {
        {std::nullopt, false}, {u"", false},    {u"on", true},    {u"1", true},    {u"ON", false},
        {u"On", false},        {u"yes", false}, {u"true", false}, {u"off", false}, {u"0", false},
        {u" on", false},       {u"on ", false}, {u"11", false},
    };
    for (const auto& [text, expected] : cases) {
        putOptional(u"system_log_enable", text);
        EXPECT_EQ(settings.getSystemLogEnable(), expected)
            << (text ? std::string(text->begin(), text->end()) : "<unset>");
    }
}

// The text of an optional setting for messages and case names.
std::string shownText(const std::optional<std::u16string>& text)
{
    return text ? std::string(text->begin(), text->end()) : "<unset>";
}

std::string shownName(const std::optional<std::u16string>& text)
{
    return text ? tqtest::caseName(shownText(text)) : "unset";
}

struct CheckInCase {
    std::optional<std::u16string> cutoff;
    std::optional<std::u16string> checkIn;
    int expected;
};

void PrintTo(const CheckInCase& c, std::ostream* os)
{
    *os << "cutoff " << shownText(c.cutoff) << ", check_in_time " << shownText(c.checkIn);
}

const CheckInCase kCheckInCases[] = {
    {std::nullopt, std::nullopt, 1800},  // default 900 raised to 1800
    {std::nullopt, u"2000", 2000},
    {std::nullopt, u"1800", 1800},
    {std::nullopt, u"1799", 1800},
    {std::nullopt, u"letters", 1800},
    {std::nullopt, u"", 1800},
    {std::nullopt, u" 2000", 1800},
    {u"7", std::nullopt, 3},  // minimum 3, default 1
    {u"7", u"2", 3},
    {u"7", u"5", 5},
    {u"100", u"60", 60},
    {u"x", std::nullopt, 1800},  // cut-off unreadable: its default 3600
    // Our bounds: at least 1 second, and no overflow as milliseconds in an int.
    {u"1", std::nullopt, 1},
    {u"0", std::nullopt, 1},
    {u"-10", u"-3", 1},
    {std::nullopt, u"0", 1800},
    {u"0", u"0", 1},
    {std::nullopt, u"2147483", 2147483},
    {std::nullopt, u"2147484", INT_MAX / 1000},
    {std::nullopt, u"2147483647", INT_MAX / 1000},
    {u"2147483647", std::nullopt, INT_MAX / 1000},
    {u"-2147483648", std::nullopt, 1},
    {std::nullopt, u"2147483648", 1800},  // out of int's range: default
};

class SettingsCheckInTest : public SettingsTest,
                            public ::testing::WithParamInterface<CheckInCase> {};

TEST_P(SettingsCheckInTest, CheckInTimeIsAtLeastHalfTheCutOff)
{
    const CheckInCase& c = GetParam();
    putOptional(u"checkin_cutoff", c.cutoff);
    putOptional(u"check_in_time", c.checkIn);
    const int seconds = settings.getCheckInTimeInSeconds();
    EXPECT_EQ(seconds, c.expected);
    EXPECT_GE(seconds, 1);
    EXPECT_LE(static_cast<long long>(seconds) * 1000, INT_MAX);
}

INSTANTIATE_TEST_SUITE_P(Rows, SettingsCheckInTest, ::testing::ValuesIn(kCheckInCases),
                         [](const ::testing::TestParamInfo<CheckInCase>& info) {
                             return "cutoff_" + shownName(info.param.cutoff) + "_check_in_" +
                                    shownName(info.param.checkIn);
                         });

struct NumberTextCase {
    std::optional<std::u16string> text;
    int cutoff;
    int rows;
};

void PrintTo(const NumberTextCase& c, std::ostream* os)
{
    *os << shownText(c.text);
}

const NumberTextCase kNumberTextCases[] = {
    {std::nullopt, 3600, 500},
    {u"", 3600, 500},
    {u"20000", 20000, 10000},
    {u"10000", 10000, 10000},
    {u"10001", 10001, 10000},
    {u"1", 1, 1},
    {u"0", 0, 0},  // no lower bound in this store: the ring clamps
    {u"-5", -5, -5},
    {u"+20", 20, 20},
    {u"007", 7, 7},
    {u" 500", 3600, 500},
    {u"500 ", 3600, 500},
    {u"500x", 3600, 500},
    {u"5e2", 3600, 500},
    {u"0x10", 3600, 500},
    {u"12.0", 3600, 500},
    {u"-", 3600, 500},
    {u"2147483647", 2147483647, 10000},
    {u"2147483648", 3600, 500},
    {u"-2147483648", INT_MIN, INT_MIN},
    {u"-2147483649", 3600, 500},
    {u"٥٠٠", 3600, 500},  // Arabic-Indic digits are not decimal text here
};

class SettingsNumberTextTest : public SettingsTest,
                               public ::testing::WithParamInterface<NumberTextCase> {};

TEST_P(SettingsNumberTextTest, NumbersConvertWholeOrFallBack)
{
    const NumberTextCase& c = GetParam();
    putOptional(u"checkin_cutoff", c.text);
    putOptional(u"system_log_cache_max", c.text);
    EXPECT_EQ(settings.getCheckinCutoff(), c.cutoff);
    EXPECT_EQ(settings.getMaximumCachedLogRows(), c.rows);
}

INSTANTIATE_TEST_SUITE_P(Rows, SettingsNumberTextTest, ::testing::ValuesIn(kNumberTextCases),
                         [](const ::testing::TestParamInfo<NumberTextCase>& info) {
                             return shownName(info.param.text);
                         });

// Negative text must not wrap around as it does with strtoul, which would turn "-1" into the
// type's largest value. It falls back instead, except for negative zero, which is still 0. The
// fallback 77 is a number that no row converts to, so it shows clearly that a text was refused.
TEST_F(SettingsTest, NegativeTextIsOutOfAnUnsignedRange)
{
    struct Case {
        const char16_t* text;
        unsigned int u32;
        unsigned long long u64;
        long long s64;
    };
    const Case cases[] = {
        {u"-1", 77u, 77ull, -1},
        {u"-4294967295", 77u, 77ull, -4294967295ll},
        {u"-0", 0u, 0ull, 0},
        {u"-00", 0u, 0ull, 0},
        {u"0", 0u, 0ull, 0},
        {u"+7", 7u, 7ull, 7},
        {u"4294967295", 4294967295u, 4294967295ull, 4294967295ll},
        {u"4294967296", 77u, 4294967296ull, 4294967296ll},
        {u"18446744073709551615", 77u, 18446744073709551615ull, 77},
        {u"18446744073709551616", 77u, 77ull, 77},
        {u"-9223372036854775808", 77u, 77ull, LLONG_MIN},
        {u"-x", 77u, 77ull, 77},
    };
    for (const Case& c : cases) {
        put(u"number", c.text);
        const std::string shown(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        // One stored text is read as three types, and the range of the requested type decides:
        // "4294967296" is too large for 32 bits and gives 77 there, but converts in both 64-bit
        // types.
        EXPECT_EQ(settings.readNumber<unsigned int>("number", 77u), c.u32) << shown;
        EXPECT_EQ(settings.readNumber<unsigned long long>("number", 77ull), c.u64) << shown;
        EXPECT_EQ(settings.readNumber<long long>("number", 77ll), c.s64) << shown;
    }
    deleteValue(key, u"number");
    // A missing value returns the caller's fallback unchanged, a negative one included.
    EXPECT_EQ(settings.readNumber<unsigned long>("number", 5ul), 5ul);
    EXPECT_EQ(settings.readNumber<long>("number", -5l), -5l);
    EXPECT_EQ(settings.readNumber<int>("number", 9), 9);
}

TEST_F(SettingsTest, TheHiddenStorageFolderIsComputedOnceAndStored)
{
    // Without an absolute USERPROFILE or HOME the home is the password database's, and the
    // folder made of it is answered but not stored: a later run with a home keeps its own.
    const std::string database = tqtest::passwordDatabaseHomeOfThisUser();
    ASSERT_FALSE(database.empty());
    const std::string derived = (database == "/" ? "" : database) + "/.brindle";
    struct Case {
        std::optional<std::string> userProfile;
        std::optional<std::string> home;
        std::string expected;
        bool stored;
    };
    const Case cases[] = {
        {"/profiles/a", "/home/u", "/profiles/a/.brindle", true},
        {"/home/a", std::nullopt, "/home/a/.brindle", true},
        {"/home/a/", std::nullopt, "/home/a/.brindle", true},
        {std::nullopt, "/home/u", "/home/u/.brindle", true},
        {std::nullopt, "/", "/.brindle", true},
        {"/home/jürgen", std::nullopt, "/home/jürgen/.brindle", true},
        // Names that are not UTF-8 keep their bytes: the folder is the one that exists.
        {"/home/jos\xE9", std::nullopt, "/home/jos\xE9/.brindle", true},
        {std::nullopt, "/home/\xC3(\xFF\xED\xA0\x80", "/home/\xC3(\xFF\xED\xA0\x80/.brindle", true},
        // Values that name no absolute folder are passed over.
        {"D:\\Users\\a", "/home/u", "/home/u/.brindle", true},
        {"", "/home/u", "/home/u/.brindle", true},
        {std::nullopt, std::nullopt, derived, false},
        {std::nullopt, "", derived, false},
        {"", "", derived, false},
        {std::nullopt, "relative/home", derived, false},
        {"C:\\", std::nullopt, derived, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        deleteValue(key, u"storage_hidden_location");
        if (c.userProfile)
            ::setenv("USERPROFILE", c.userProfile->c_str(), 1);
        else
            ::unsetenv("USERPROFILE");
        if (c.home)
            ::setenv("HOME", c.home->c_str(), 1);
        else
            ::unsetenv("HOME");
        EXPECT_EQ(Settings::getStorageHiddenLocation(), c.expected);
        if (!c.stored) {
            EXPECT_EQ(stored(u"storage_hidden_location"), std::nullopt);
            // The next run with a home stores that home's folder.
            ::setenv("HOME", "/home/later", 1);
            EXPECT_EQ(Settings::getStorageHiddenLocation(), "/home/later/.brindle");
            EXPECT_EQ(std::string(settings.readValue("storage_hidden_location")),
                      "/home/later/.brindle");
            continue;
        }
        const auto kept = stored(u"storage_hidden_location");
        ASSERT_TRUE(kept);
        EXPECT_EQ(std::string(settings.readValue("storage_hidden_location")), c.expected);

        // A second call reads the stored text, whatever the environment says now.
        ::setenv("USERPROFILE", "/elsewhere", 1);
        EXPECT_EQ(settings.getStorageHiddenLocation(), c.expected);
    }
    // An empty stored text is "not set".
    put(u"storage_hidden_location", u"");
    ::setenv("USERPROFILE", "/again", 1);
    EXPECT_EQ(Settings::getStorageHiddenLocation(), "/again/.brindle");
    put(u"storage_hidden_location", u"/kept/as/is");
    EXPECT_EQ(Settings::getStorageHiddenLocation(), "/kept/as/is");
}

// Changes go both ways between this process and a separate tool. The same Settings object is kept
// throughout, so it has to look in the registry at each call; a copy held in memory would fail
// here.
TEST_F(SettingsTest, OtherProcessesSeeEachWriteAtOnce)
{
    const std::string tool = TQ_REGTOOL;
    const std::string path = "HKEY_CURRENT_USER\\Software\\Brindle\\Zovodev";
    settings.setScreenshotFolderLocation("/tmp/shots ü");
    tqtest::ProcessResult got =
        tqtest::runProcess({tool, "get", path, "screenshot_folder_location"});
    ASSERT_EQ(got.exitCode, 0) << got.err;
    // The line break comes from the tool's output and is not part of the stored text.
    EXPECT_EQ(got.out, "/tmp/shots ü\n");

    // The name is spelled in another case on purpose: the tool has to replace the existing value,
    // not add a second one beside it.
    ASSERT_EQ(
        tqtest::runProcess({tool, "set", path, "Screenshot_Folder_Location", "/srv/x"}).exitCode,
        0);
    EXPECT_EQ(settings.getScreenshotFolderLocation(), "/srv/x");
    ASSERT_EQ(tqtest::runProcess({tool, "set", path, "check_in_time", "4000"}).exitCode, 0);
    EXPECT_EQ(settings.getCheckInTimeInSeconds(), 4000);
    ASSERT_EQ(tqtest::runProcess({tool, "delete", path, "check_in_time"}).exitCode, 0);
    // A deletion by another process is seen too, and the result returns to the default raised to
    // half the cut-off.
    EXPECT_EQ(settings.getCheckInTimeInSeconds(), 1800);
}

}  // namespace
