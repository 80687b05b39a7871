// The suite's other settings values, each checked through the raw store: text writers
// that skip or store the empty text, the boolean reading rules, enumerations, numbers
// with their defaults, limits and failed conversions, time values, derived answers and
// the fixed name patterns.
#include "SettingsStoreTest.h"

#include "common/settings/Settings.h"
#include "platform/RegistryPayload.h"
#include "platform/registry/Registry.h"
#include "support/CaseName.h"
#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/PasswordHome.h"
#include "support/ScopedEnv.h"
#include "support/SettingsSandbox.h"
#include "support/TempDir.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/regex.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>

using namespace Registry;

namespace {

// Checks the remaining settings by writing raw text into the store and reading it through
// Settings, or the other way round. Most tests walk a table whose rows pair a stored name with its
// accessors and the expected outcome, so a new setting usually means a new row. A small fixture
// converts between the narrow texts of the tables and the UTF-16 of the store. Later tests cover
// values computed from settings, the environment or the build, and captured log text shows which
// fallback was taken. The conversion copies characters one by one, so it is meant for ASCII.
std::u16string wide(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// The store's values with ASCII names and texts.
class SettingsTableTest : public SettingsStoreTest {
protected:
    // Stores a text without going through Settings. The call names the base class because the
    // method declared here hides the base's method of the same name.
    void put(const std::string& name, const std::string& text)
    {
        SettingsStoreTest::put(wide(name), wide(text));
    }
    // Passes a missing text on as missing, so that a table row can also stand for a value that is
    // not set.
    void putOptional(const std::string& name, const std::optional<std::string>& text)
    {
        SettingsStoreTest::putOptional(
            wide(name), text ? std::optional<std::u16string>(wide(*text)) : std::nullopt);
    }
    // The stored text as another program reads it; nothing when the value is missing.
    std::optional<std::string> stored(const std::string& name)
    {
        const std::optional<std::u16string> text = SettingsStoreTest::stored(wide(name));
        if (!text)
            return std::nullopt;
        // Narrows each unit to one char, which gives the exact text back as long as the value is
        // ASCII.
        return std::string(text->begin(), text->end());
    }
};

// One text setting. The last field selects what the store must hold after the empty text is
// written: the earlier text if the writer skips it, or the empty text.
struct TextCase {
    const char* name;
    std::function<std::string(const Settings&)> get;
    std::function<void(const Settings&, const std::string&)> set;
    bool skipsEmpty;
};

TEST_F(SettingsTableTest, TextValuesAreReadAsStoredAndWrittenWithOrWithoutTheEmptyText)
{
    using S = Settings;
    // The names are the exact spellings used in the store, such as "proxy_sever_address";
    // correcting one here would check a different value.
    const TextCase cases[] = {
        {"Cloud_Home_Folder_ember2", &S::getCloudHomeFolder, &S::setCloudHomeFolder, true},
        {"last_previous_version", &S::getLastPreviousVersion, &S::setLastPreviousVersion, false},
        {"tq_favorite_link", &S::getFavoriteLink, &S::setFavoriteLink, true},
        {"db_location", &S::getDbLocation, &S::setDbLocation, true},
        {"db_filename", &S::getDbFilename, &S::setDbFilename, true},
        {"proxy_sever_address", &S::getProxyServerAddress, &S::setProxyServerAddress, true},
        {"ping_interval_time_default", &S::getPingIntervalTimeDefault,
         &S::setPingIntervalTimeDefault, true},
        {"cid", &S::getCid, &S::setCid, false},
        {"update_to_version", &S::getUpdateToVersion, &S::setUpdateToVersion, false},
        {"update_from_version", &S::getUpdateFromVersion, &S::setUpdateFromVersion, false},
        {"Location", &S::GetProgramLocation, &S::setProgramLocation, true},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A value that was never written reads as the empty text, so this check has to come before
        // the first write.
        EXPECT_EQ(c.get(settings), "");
        // Leading zeros and the space show that the text is kept as it is and not treated as a
        // number.
        c.set(settings, "0042 text");
        EXPECT_EQ(stored(c.name), "0042 text");
        EXPECT_EQ(c.get(settings), "0042 text");
        c.set(settings, "");
        // The earlier write matters here: a writer that skips the empty text leaves "0042 text"
        // behind, while the others replace it.
        EXPECT_EQ(stored(c.name), c.skipsEmpty ? "0042 text" : "");
    }
}

// One boolean setting with its expected reading for each input; the position in the array ties an
// expectation to the input at the same index.
struct FlagCase {
    const char* name;
    std::function<bool(const Settings&)> get;
    // Expected reading for: not set, "1", "0", "n", "on", "ON", "true", "+true".
    std::array<bool, 8> expected;
};

TEST_F(SettingsTableTest, EachBooleanHasItsOwnReadingRule)
{
    using S = Settings;
    // The order must match the expected arrays below. Index 0 is the value that is not set, which
    // shows the default, and "on" and "ON" differ only in case.
    const std::array<std::optional<std::string>, 8> inputs = {std::nullopt, "1",  "0",    "n",
                                                              "on",         "ON", "true", "+true"};
    // The rows fall into five rules. Some are true for "1" alone; the logging and dump switches
    // also accept a lower-case "on"; "showNotifications" is true unless the text is "0";
    // "launch_on_bootup" and the proxy login are true unless it is "0" or "n"; and "lpdu" is true
    // for "+true" alone. A value that is not set is true just for the two rules that look for a
    // refusal.
    const FlagCase cases[] = {
        {"runonce", &S::getRunOnce, {false, true, false, false, false, false, false, false}},
        {"initial_sync_done",
         &S::getInitialSyncDone,
         {false, true, false, false, false, false, false, false}},
        {"sync_hidden", &S::getSyncHidden, {false, true, false, false, false, false, false, false}},
        {"showNotifications",
         &S::getShowNotifications,
         {true, true, false, true, true, true, true, true}},
        {"launch_on_bootup",
         &S::getLaunchOnBootup,
         {true, true, false, false, true, true, true, true}},
        {"proxy_server_required_login",
         &S::getProxyServerRequiredLogin,
         {true, true, false, false, true, true, true, true}},
        {"system_log_enable",
         &S::getSystemLogEnable,
         {false, true, false, false, true, false, false, false}},
        {"triggerable-system-state-dump",
         &S::getTriggerableSystemStateDump,
         {false, true, false, false, true, false, false, false}},
        {"disable-debug-log-rotation",
         &S::getDisableDebugLogRotation,
         {false, true, false, false, true, false, false, false}},
        {"lpdu", &S::getLpdu, {false, false, false, false, false, false, false, true}},
        {"syncfolder_check_state",
         &S::getSyncFolderCheckState,
         {false, true, false, false, false, false, false, false}},
        {"abnormal_termination",
         &S::getAbnormalTermination,
         {false, true, false, false, false, false, false, false}},
        {"hide-splash-screen-one-time",
         &S::getHideSplashScreenOneTime,
         {false, true, false, false, false, false, false, false}},
        {"show-splash-screen-default",
         &S::getShowSplashScreenDefault,
         {false, true, false, false, false, false, false, false}},
        {"update_auto_launched",
         &S::getUpdateAutoLaunched,
         {false, true, false, false, false, false, false, false}},
    };
    for (const FlagCase& c : cases) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            SCOPED_TRACE(std::string(c.name) + " = " + inputs[i].value_or("(not set)"));
            putOptional(c.name, inputs[i]);
            EXPECT_EQ(c.get(settings), c.expected[i]);
        }
    }
    // "update_server" is true unless it says exactly "dev".
    putOptional("update_server", std::nullopt);
    // A missing value counts as the normal server, and so does "Dev", because the comparison
    // respects case.
    EXPECT_TRUE(settings.getUpdateServer());
    put("update_server", "Dev");
    EXPECT_TRUE(settings.getUpdateServer());
    put("update_server", "dev");
    EXPECT_FALSE(settings.getUpdateServer());
}

TEST_F(SettingsTableTest, BooleanWritersStoreTheirForms)
{
    using S = Settings;
    // These writers share one form, "1" or "0", whatever wider set of words the matching reader
    // accepts.
    const std::pair<const char*, std::function<void(const Settings&, bool)>> writers[] = {
        {"initial_sync_done", &S::setInitialSyncDone},
        {"sync_hidden", &S::setSyncHidden},
        {"showNotifications", &S::setShowNotifications},
        {"launch_on_bootup", &S::setLaunchOnBootup},
        {"proxy_server_required_login", &S::setProxyServerRequiredLogin},
        {"system_log_enable", &S::setSystemLogEnable},
        {"triggerable-system-state-dump", &S::setTriggerableSystemStateDump},
        {"disable-debug-log-rotation", &S::setDisableDebugLogRotation},
        {"syncfolder_check_state", &S::setSyncFolderCheckState},
        {"abnormal_termination", &S::setAbnormalTermination},
        {"hide-splash-screen-one-time", &S::setHideSplashScreenOneTime},
        {"show-splash-screen-default", &S::setShowSplashScreenDefault},
        {"automatic_update_idle", &S::setAutomaticUpdateIdle},
        {"showIconSynched", &S::setShowIconSynched},
        {"showIconSyncing", &S::setShowIconSyncing},
        {"showIconError", &S::setShowIconError},
        {"showIconLocked", &S::setShowIconLocked},
        {"showIconReadOnly", &S::setShowIconReadOnly},
    };
    // True is written first and false second, so the "0" also proves that an existing value is
    // replaced.
    for (const auto& [name, set] : writers) {
        SCOPED_TRACE(name);
        set(settings, true);
        EXPECT_EQ(stored(name), "1");
        set(settings, false);
        EXPECT_EQ(stored(name), "0");
    }

    // This one has its own words: "+true" and "false". The plain "true" put in by hand further
    // down reads as false, so the plus sign is part of the value.
    settings.setLpdu(true);
    EXPECT_EQ(stored("lpdu"), "+true");
    EXPECT_TRUE(settings.getLpdu());
    settings.setLpdu(false);
    EXPECT_EQ(stored("lpdu"), "false");
    put("lpdu", "true");
    EXPECT_FALSE(settings.getLpdu());

    // These two setters take no argument and can only switch their value on; the second stores a
    // form with a plus sign at both ends.
    settings.setUpdateAutoLaunched();
    EXPECT_EQ(stored("update_auto_launched"), "1");
    settings.setShowDebugContextMenu();
    EXPECT_EQ(stored("showDebugContextMenu"), "+true+");
}

TEST_F(SettingsTableTest, RunOnceWrittenFalseAlsoClearsTheSyncFlags)
{
    // All three flags are set to "1" first, so that the clearing below can be seen.
    settings.setRunOnce(true);
    settings.setSyncFolderCheckState(true);
    settings.setInitialSyncDone(true);
    EXPECT_EQ(stored("runonce"), "1");
    EXPECT_EQ(stored("syncfolder_check_state"), "1");  // true leaves the others alone

    // Writing false is more than one write: the folder check and the first synchronisation are
    // reset with it, so a caller must not expect them to survive.
    settings.setRunOnce(false);
    EXPECT_EQ(stored("runonce"), "0");
    EXPECT_EQ(stored("syncfolder_check_state"), "0");
    EXPECT_EQ(stored("initial_sync_done"), "0");
}

TEST_F(SettingsTableTest, StatusIconsAndUpdateInfoAreWrittenTogether)
{
    // One call writes five values. All are switched on first, so the later zeros come from the
    // hiding call and not from missing values.
    settings.showAllStatusIcons();
    for (const char* icon : {"showIconError", "showIconLocked", "showIconReadOnly",
                             "showIconSynched", "showIconSyncing"})
        EXPECT_EQ(stored(icon), "1") << icon;
    settings.hideAllStatusIcons();
    for (const char* icon : {"showIconError", "showIconLocked", "showIconReadOnly",
                             "showIconSynched", "showIconSyncing"})
        EXPECT_EQ(stored(icon), "0") << icon;

    // Filled in beforehand, so the empty texts at the end come from clearing.
    put("update_auto_launched", "1");
    put("update_to_version", "2.0.0.7");
    put("update_from_version", "1.9.0.3");
    {
        tqtest::LogCapture log;
        settings.clearUpdateInfo();
        const std::string text = log.text();
        // The position of each name in the captured log stands for the order of the writes: the
        // launch flag first, then the target version, then the old version.
        const auto first = text.find("update_auto_launched");
        const auto second = text.find("update_to_version");
        const auto third = text.find("update_from_version");
        ASSERT_NE(first, std::string::npos);
        EXPECT_LT(first, second);
        EXPECT_LT(second, third);
    }
    // Cleared means present with the empty text; a deleted value would read as nullopt and fail
    // here.
    EXPECT_EQ(stored("update_auto_launched"), "");
    EXPECT_EQ(stored("update_to_version"), "");
    EXPECT_EQ(stored("update_from_version"), "");
}

TEST_F(SettingsTableTest, ProxySettingAndServerModeTranslateTheirWords)
{
    // Each of the three modes is known by its word and by its digit. Anything else gives 3,
    // including a missing value, the empty text and "manualproxy", since case matters.
    const std::pair<std::optional<std::string>, int> reads[] = {
        {std::nullopt, 3},  {"NoProxy", 0}, {"0", 0},           {"AutoDetectProxy", 1}, {"1", 1},
        {"ManualProxy", 2}, {"2", 2},       {"manualproxy", 3}, {"UnknownProxy", 3},    {"", 3}};
    for (const auto& [text, expected] : reads) {
        putOptional("proxy_setting", text);
        EXPECT_EQ(settings.getProxySetting(), expected) << text.value_or("(not set)");
    }
    // Numbers outside 0 to 2 are stored as "UnknownProxy", which reads back as 3; a 7 therefore
    // does not survive a round trip.
    const std::pair<int, const char*> writes[] = {{0, "NoProxy"},
                                                  {1, "AutoDetectProxy"},
                                                  {2, "ManualProxy"},
                                                  {7, "UnknownProxy"},
                                                  {-1, "UnknownProxy"}};
    for (const auto& [value, text] : writes) {
        settings.setProxySetting(value);
        EXPECT_EQ(stored("proxy_setting"), text) << value;
    }
    // Only 1, 2 and 3 have words of their own. Every other number tried, negative ones included,
    // is stored as "live".
    const std::pair<int, const char*> modes[] = {{1, "dev"},  {2, "devtest"}, {3, "sandbox"},
                                                 {0, "live"}, {4, "live"},    {-7, "live"}};
    for (const auto& [mode, text] : modes) {
        settings.setServerMode(mode);
        EXPECT_EQ(stored("server_mode"), text) << mode;
    }
}

// One row of the number tests: the stored text, or nullopt for not set, the reader, the number it
// must give and whether a failed conversion must be logged.
struct NumberCase {
    const char* name;
    std::optional<std::string> text;
    std::function<long long(const Settings&)> get;
    long long expected;
    bool badCastLine;
};

// GoogleTest finds this function through the type's namespace and prints the row with it;
// otherwise a failing row would be shown as raw bytes.
void PrintTo(const NumberCase& c, std::ostream* os)
{
    *os << c.name << " = " << c.text.value_or("(not set)");
}

// Turns a 32-bit getter into a plain function that returns long long, so getters of different
// widths fit one table. The getter is a template argument, which gives every setting its own
// function.
template <std::int32_t (Settings::*get)() const>
long long readI32(const Settings& settings)
{
    return (settings.*get)();
}

// Needs its own wrapper because the value can exceed a signed 32-bit number: the table expects
// 4294967295.
long long readPeek(const Settings& settings)
{
    return static_cast<long long>(settings.getPeekCacheTimestamp());
}

// Like the one above, for a value that can be larger than 32 bits, such as 8589934592.
long long readReserve(const Settings& settings)
{
    return static_cast<long long>(settings.getSystemSpaceReserve());
}

using S = Settings;
// Covers default, limit and failed conversion for each setting. The log size defaults to 10485760
// (10 * 1024 * 1024), and 300000000 is cut to 262144000 (250 * 1024 * 1024). "3000000000" does not
// fit a signed 32-bit number, whose maximum is 2147483647, so the default of 300 returns with a
// bad cast line. The proxy port differs from the rest: with nothing stored it also logs a bad
// cast, just as it does for the empty text.
const NumberCase kNumberCases[] = {
    {"system_log_size_max", std::nullopt, readI32<&S::getSystemLogSizeMax>, 10485760, false},
    {"system_log_size_max", "300000000", readI32<&S::getSystemLogSizeMax>, 262144000, false},
    {"system_log_size_max", "262144000", readI32<&S::getSystemLogSizeMax>, 262144000, false},
    {"system_log_size_max", "12x", readI32<&S::getSystemLogSizeMax>, 10485760, true},
    {"sync_message_interval", std::nullopt, readI32<&S::getSyncMessageInterval>, 5, false},
    {"sync_message_interval", "-3", readI32<&S::getSyncMessageInterval>, -3, false},
    {"update_interval", std::nullopt, readI32<&S::getUpdateInterval>, 300, false},
    {"update_interval", "3000000000", readI32<&S::getUpdateInterval>, 300, true},
    {"update_retries", std::nullopt, readI32<&S::getUpdateRetries>, 2, false},
    {"update_retries", "9", readI32<&S::getUpdateRetries>, 9, false},
    {"peek_cache_timestamp", std::nullopt, readPeek, 0, false},
    {"peek_cache_timestamp", "4294967295", readPeek, 4294967295LL, false},
    {"peek_cache_timestamp", "-1", readPeek, 0, true},
    {"proxy_sever_port", std::nullopt, readI32<&S::getProxyServerPort>, -1, true},
    {"proxy_sever_port", "", readI32<&S::getProxyServerPort>, -1, true},
    {"proxy_sever_port", "8080", readI32<&S::getProxyServerPort>, 8080, false},
    {"central_control_log_level", std::nullopt, readI32<&S::getCentralControlLogLevel>, -1, false},
    {"central_control_log_level", "4", readI32<&S::getCentralControlLogLevel>, 4, false},
    {"central_control_log_type", std::nullopt, readI32<&S::getCentralControlLogType>, -1, false},
    {"central_control_log_type", "abc", readI32<&S::getCentralControlLogType>, -1, true},
    {"system_space_reserve", std::nullopt, readReserve, 524288000, false},
    {"system_space_reserve", "8589934592", readReserve, 8589934592LL, false},
};

// Adds the parameter interface to the existing fixture. TestWithParam would bring in a second Test
// base class, so the interface alone is used.
class SettingsNumberTest : public SettingsTableTest,
                           public ::testing::WithParamInterface<NumberCase> {};

TEST_P(SettingsNumberTest, NumbersHaveTheirDefaultsLimitsAndFailedConversions)
{
    const NumberCase& c = GetParam();
    putOptional(c.name, c.text);
    // Capturing starts after the value is stored, so the log holds just what the read produces.
    tqtest::LogCapture log;
    EXPECT_EQ(c.get(settings), c.expected);
    // Compares two booleans, so the row fails both when an expected bad cast line is missing and
    // when one appears unasked.
    EXPECT_EQ(log.text().find("bad cast: ") != std::string::npos, c.badCastLine) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Rows, SettingsNumberTest, ::testing::ValuesIn(kNumberCases),
                         [](const ::testing::TestParamInfo<NumberCase>& info) {
                             // GoogleTest wants a unique name for every row. Several rows share a
                             // setting, so the stored text is added, with "unset" standing for a
                             // missing one.
                             return tqtest::caseName(std::string(info.param.name) + " " +
                                                     info.param.text.value_or("unset"));
                         });

TEST_F(SettingsTableTest, NumberWritersStoreDecimalTextWithinTheirRules)
{
    // 4 is refused and leaves the value missing, while 5 is the smallest number tried that is
    // stored.
    settings.setCheckInTimeInSeconds(4);
    EXPECT_EQ(stored("check_in_time"), std::nullopt);
    settings.setCheckInTimeInSeconds(5);
    EXPECT_EQ(stored("check_in_time"), "5");

    // The writer limits the number instead of refusing it: 0 and -5 become 1, and 20000 becomes
    // 10000.
    const std::pair<int, const char*> rows[] = {
        {0, "1"}, {-5, "1"}, {1, "1"}, {10000, "10000"}, {20000, "10000"}};
    for (const auto& [value, text] : rows) {
        settings.setMaximumCachedLogRows(value);
        EXPECT_EQ(stored("system_log_cache_max"), text) << value;
    }
    // The same treatment with a higher ceiling. 262144000 passes unchanged, and one more is cut
    // back to it, the same maximum that the reader applies.
    const std::pair<std::int32_t, const char*> sizes[] = {
        {0, "1"}, {-9, "1"}, {4096, "4096"}, {262144000, "262144000"}, {262144001, "262144000"}};
    for (const auto& [value, text] : sizes) {
        settings.setSystemLogSizeMax(value);
        EXPECT_EQ(stored("system_log_size_max"), text) << value;
    }

    // Zero is ignored by these two writers, so the earlier number stays. 5000000000 is above
    // 4294967295 and shows that the reserve is not cut to 32 bits.
    settings.setPeekCacheTimestamp(77);
    settings.setPeekCacheTimestamp(0);
    EXPECT_EQ(stored("peek_cache_timestamp"), "77");
    settings.setSystemSpaceReserve(5000000000ULL);
    settings.setSystemSpaceReserve(0);
    EXPECT_EQ(stored("system_space_reserve"), "5000000000");

    // These four store the number as given; negative values are accepted for the interval and the
    // log level.
    settings.setSyncMessageInterval(-2);
    EXPECT_EQ(stored("sync_message_interval"), "-2");
    settings.setProxyServerPort(3128);
    EXPECT_EQ(stored("proxy_sever_port"), "3128");
    settings.setCentralControlLogLevel(-1);
    EXPECT_EQ(stored("central_control_log_level"), "-1");
    settings.setCentralControlLogType(2);
    EXPECT_EQ(stored("central_control_log_type"), "2");
}

TEST_F(SettingsTableTest, TimesRoundTripInTheirIsoForm)
{
    using boost::posix_time::ptime;
    using boost::posix_time::time_from_string;
    // A whole second is written without a fraction, as date, "T", time and a closing "Z".
    const ptime whole = time_from_string("2026-12-26 18:15:00");
    settings.setLastCloudSyncTime(whole);
    EXPECT_EQ(stored("last_clould_sync_time"), "20261226T181500Z");
    EXPECT_EQ(settings.getLastCloudSyncTime(), whole);

    // A fraction follows a comma with six digits, so a quarter of a second becomes ",250000".
    // Reading it back must return the same instant, not one rounded to seconds.
    const ptime fraction = time_from_string("2001-02-03 04:05:06.250000");
    settings.setLastHeartbeatTime(fraction);
    EXPECT_EQ(stored("lhp"), "20010203T040506,250000Z");
    EXPECT_EQ(settings.getLastHeartbeatTime(), fraction);
}

TEST_F(SettingsTableTest, TimesThatDoNotConvertAreNotATimeWithTheirMessage)
{
    // A value that was never stored is no time either, so callers have to test for this before
    // they calculate with the result.
    EXPECT_TRUE(settings.getLastCloudSyncTime().is_not_a_date_time());
    // Each reader has its own message, and the two differ in the case of the first letter.
    const std::pair<const char*, const char*> bad[] = {
        {"last_clould_sync_time", "bad get last clould sync time: "},
        {"lhp", "Bad get last heartbeat time: "}};
    // Out-of-range fields must not roll over into a later time (99:99:99 is not
    // 2026-12-30 04:40:39).
    for (const char* text : {"yesterday", "20261226T181500", "2026-12-26 18:15:00Z",
                             "20261226T999999Z", "20261226T240000Z", "20261226T236000Z",
                             "20261226T235960Z", "20260230T120000Z", "20261399T181500Z"}) {
        // Both values get every text. The last text of the list stays in "lhp" and is what the
        // refused write at the end must leave there, so a text added to the end of the list
        // changes that expectation.
        for (const auto& [name, message] : bad) {
            SCOPED_TRACE(std::string(name) + " = " + text);
            put(name, text);
            // A new capture for each read, so a message from an earlier text cannot satisfy the
            // check.
            tqtest::LogCapture log;
            const boost::posix_time::ptime read = std::string(name) == "lhp"
                                                      ? settings.getLastHeartbeatTime()
                                                      : settings.getLastCloudSyncTime();
            EXPECT_TRUE(read.is_not_a_date_time());
            EXPECT_NE(log.text().find(message), std::string::npos) << log.text();
        }
    }
    tqtest::LogCapture log;
    // A time that is not a time is refused with a message and nothing is written.
    settings.setLastHeartbeatTime(boost::posix_time::ptime(boost::posix_time::not_a_date_time));
    EXPECT_NE(log.text().find("Bad set last heartbeat time: "), std::string::npos);
    EXPECT_EQ(stored("lhp"), "20261399T181500Z");  // left as it was
}

TEST(SettingsDerived, DevFileNameInsertsOrAppendsDev)
{
    // When the part after the last dot, or the whole name, is "db", "dev." goes in front of it:
    // "a.b.db" becomes "a.b.dev.db" and "db" becomes "dev.db". In the other cases ".dev" is
    // appended, even to the empty name, and "x." therefore ends up with two dots.
    const std::pair<const char*, const char*> cases[] = {{"zovodev.db", "zovodev.dev.db"},
                                                         {"nodelog.db", "nodelog.dev.db"},
                                                         {"notes", "notes.dev"},
                                                         {"a.b.db", "a.b.dev.db"},
                                                         {"a.db.txt", "a.db.txt.dev"},
                                                         {"db", "dev.db"},
                                                         {"", ".dev"},
                                                         {"x.", "x..dev"}};
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(Settings::devFileName(name), expected) << name;
}

TEST_F(SettingsTableTest, DataBasePathsFollowTheServerMode)
{
    // A fixed folder keeps the expected paths independent of the home directory.
    put("storage_hidden_location", "/srv/store");
    EXPECT_EQ(settings.getZovodevDbPath(0), "/srv/store/zovodev.db");
    EXPECT_EQ(settings.getSyncDbPath(2), "/srv/store/ssync.db");
    EXPECT_EQ(settings.getNodeLogDbPath(3), "/srv/store/nodelog.db");
    // Of the modes tried, 1 alone selects the files with "dev" in their names; 0, 2 and 3 share
    // the plain ones.
    EXPECT_EQ(settings.getZovodevDbPath(1), "/srv/store/zovodev.dev.db");
    EXPECT_EQ(settings.getSyncDbPath(1), "/srv/store/ssync.dev.db");
    EXPECT_EQ(settings.getNodeLogDbPath(1), "/srv/store/nodelog.dev.db");
    // The build's own mode (live unless the build says otherwise).
    const bool dev = settings.getServerMode() == 1;
    EXPECT_EQ(settings.getZovodevDbPath(),
              dev ? "/srv/store/zovodev.dev.db" : "/srv/store/zovodev.db");
    // A folder stored with a final slash must not lead to a double slash in the path.
    put("storage_hidden_location", "/srv/store/");
    EXPECT_EQ(settings.getSyncDbPath(0), "/srv/store/ssync.db");
}

TEST_F(SettingsTableTest, UpdatesFolderNeedsTheSynchronisedFolder)
{
    // Without a synchronised folder the answer is the empty text, not a path relative to nowhere.
    EXPECT_EQ(settings.getUpdatesFolder(), "");
    put("Cloud_Home_Folder_ember2", "/home/ana/Zovodev");
    EXPECT_EQ(settings.getUpdatesFolder(), "/home/ana/Zovodev/.brindle_working/updates");
    EXPECT_EQ(settings.getUpdaterExecutableName(), "tq_updater.exe");
}

TEST_F(SettingsTableTest, HomeDirectoryKeepsTheEnvironmentsBytes)
{
    // The reference comes from the password database, since the account running the test is not
    // known in advance. An empty answer would make the fallback rows meaningless, so the test
    // stops here.
    const std::string database = tqtest::passwordDatabaseHomeOfThisUser();
    ASSERT_FALSE(database.empty());
    struct Case {
        std::optional<std::string> userProfile, home;
        std::string expected;
    };
    // USERPROFILE comes before HOME, and an empty variable is passed over. Relative paths such as
    // "profiles/ana" are not accepted either, which leaves the password database. The byte 0xE9 is
    // not valid UTF-8 by itself and must come through unchanged.
    const Case cases[] = {
        {"/profiles/ana", "/home/ana", "/profiles/ana"},
        {std::nullopt, "/home/ana", "/home/ana"},
        {std::nullopt, "/home/jos\xE9", "/home/jos\xE9"},
        // No absolute path in either: the password database's home.
        {"", "/home/ana", "/home/ana"},
        {"profiles/ana", std::nullopt, database},
        {std::nullopt, std::nullopt, database},
        {std::nullopt, "", database},
        {std::nullopt, "home/ana", database},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Each round sets or removes both variables, because a value left over from the previous
        // row could decide the result.
        if (c.userProfile)
            setenv("USERPROFILE", c.userProfile->c_str(), 1);
        else
            unsetenv("USERPROFILE");
        if (c.home)
            setenv("HOME", c.home->c_str(), 1);
        else
            unsetenv("HOME");
        EXPECT_EQ(settings.getHomeDirectory(), c.expected);
    }
}

TEST_F(SettingsTableTest, ServerHostsFollowTheMode)
{
    // Uploads go to the same host as everything else, except in mode 1, which has an upload host
    // of its own.
    for (int mode : {0, 1, 2, 3})
        EXPECT_EQ(settings.getUploadServerHost(mode),
                  mode == 1 ? std::string(TQ_TEST_DEV_UPLOAD_HOST) : settings.getServerHost(mode));
    // Modes 0 and 2 share the live host, while 1 and 3 each have another one.
    EXPECT_EQ(settings.getServerHost(0), TQ_TEST_LIVE_HOST);
    EXPECT_EQ(settings.getServerHost(2), TQ_TEST_LIVE_HOST);
    EXPECT_EQ(settings.getServerHost(1), TQ_TEST_DEV_HOST);
    EXPECT_EQ(settings.getServerHost(3), TQ_TEST_DESKTOP_SERVICE_HOST);
    // Started after the known modes have been looked up, so the warning must come from the unknown
    // mode 9, which falls back to the live host.
    tqtest::LogCapture log;
    EXPECT_EQ(settings.getServerHost(9), TQ_TEST_LIVE_HOST);
    // The captured text has its times replaced by a fixed word, so the whole line with its level
    // can be compared.
    EXPECT_NE(log.withoutTimes().find(" [Warning][time]: Unknown server, defaulting to LIVE."),
              std::string::npos)
        << log.text();
    // Without an argument the host is that of the build's own mode.
    EXPECT_EQ(settings.getServerHost(), settings.getServerHost(settings.getServerMode()));
}

TEST_F(SettingsTableTest, VersionAndBuildTimeComeFromTheBuild)
{
    EXPECT_EQ(settings.getVersion(), TQ_TEST_BUILD_VERSION);
    const std::string version = settings.getVersion();
    EXPECT_EQ(settings.getBuildNumber(), version.substr(version.rfind('.') + 1));

    // The build time is taken by the build that made this executable: before its link
    // (the file's time), and not a configure long before it. The bound allows for the
    // longest build from the time's object to this link.
    constexpr std::int64_t kLongestBuildSeconds = 3 * 3600;
    const boost::posix_time::ptime built = settings.getBuildTime();
    // This must hold before the subtraction below, which has no usable result for a time that is
    // not set.
    ASSERT_FALSE(built.is_not_a_date_time());
    // Converted to seconds since 1970, the unit in which the file system reports the executable's
    // time.
    const std::int64_t builtSeconds =
        (built - boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1))).total_seconds();
    struct stat executable {};
    // The link leads to the running test program itself, whatever folder it was started from.
    ASSERT_EQ(::stat("/proc/self/exe", &executable), 0);
    EXPECT_LE(builtSeconds, static_cast<std::int64_t>(executable.st_mtime));
    // The lower bound is 10800 seconds before the link. Copying or touching the executable changes
    // its time and can break this check although the build time is right.
    EXPECT_GE(builtSeconds, static_cast<std::int64_t>(executable.st_mtime) - kLongestBuildSeconds);
}

// The build writes the time's source on every run; SOURCE_DATE_EPOCH (a reproducible
// build) fixes the time, and an unchanged text leaves the file alone, so that nothing is
// recompiled. The expected texts come from date(1).
TEST(BuildTimeSource, IsTheTimeOfTheBuildOrOfSourceDateEpoch)
{
    const tqtest::TempDir folder;
    const std::string source = folder.file("BuildTime.cpp");
    // Runs CMake in script mode and reports whether it succeeded. The -D option has to come before
    // -P, or the script would not see the output path.
    const auto write = [&](const tqtest::Environment& environment) {
        return tqtest::runProcess(
                   {TQ_TEST_CMAKE, "-DOUTPUT=" + source, "-P", TQ_TEST_WRITE_BUILD_TIME},
                   environment)
                   .exitCode == 0;
    };
    // Takes the first quoted text after a return from the generated source. The 8 skipped
    // characters are the word return, a space and the opening quote; a source without them gives
    // the empty text.
    const auto timeIn = [&] {
        const std::string text = tqtest::readFile(source);
        const std::size_t quote = text.find("return \"");
        return quote == std::string::npos
                   ? std::string()
                   : text.substr(quote + 8, text.find('"', quote + 8) - (quote + 8));
    };
    // Asks date for the same compact UTC form and cuts off the line feed, so the texts can be
    // compared directly.
    const auto dateOf = [](const std::string& argument) {
        std::string out = tqtest::runProcess({"date", "-u", "-d", argument, "+%Y%m%dT%H%M%S"}).out;
        return out.substr(0, out.find('\n'));
    };

    // A value inherited from the surrounding environment would fix the time and make the check
    // against the current time fail.
    const tqtest::ScopedEnv noEpoch("SOURCE_DATE_EPOCH", std::nullopt);
    // The time written must lie between the two readings. All three have a fixed width with the
    // largest unit first, so comparing them as text is comparing them as times.
    const std::string before = dateOf("now");
    ASSERT_TRUE(write({}));
    const std::string after = dateOf("now");
    EXPECT_GE(timeIn(), before);
    EXPECT_LE(timeIn(), after);

    ASSERT_TRUE(write({{"SOURCE_DATE_EPOCH", "1700000000"}}));
    // With the variable set, the time in the source is exactly that instant, read as seconds since
    // 1970.
    EXPECT_EQ(timeIn(), dateOf("@1700000000"));
    // Marked old: a second reproducible run must not touch it.
    const timespec old[2] = {{946684800, 0}, {946684800, 0}};
    // Sets both the access and the modification time; the latter shows whether the next run writes
    // the file.
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), old, 0), 0);
    ASSERT_TRUE(write({{"SOURCE_DATE_EPOCH", "1700000000"}}));
    struct stat status {};
    ASSERT_EQ(::stat(source.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, 946684800) << "an unchanged time rewrote the file";
    // The content is checked again, since an untouched file is right only if it still holds the
    // fixed time.
    EXPECT_EQ(timeIn(), dateOf("@1700000000"));
}

TEST(SettingsPatterns, TextsAreExactAndMatchWhatTheyShould)
{
    EXPECT_EQ(
        Settings::getIgnoredNamesRegex(),
        "Icon\r|\\.DS_store|\\.TemporaryItems|\\.Spotlight-V100|\\.fseventsd|\\.trashes|thumbs.db|"
        "[Dd]esktop\\.ini|\\.brindle_working");
    // Hidden means a leading dot or a leading tilde.
    EXPECT_EQ(Settings::getHiddenNamesRegex(), "\\..*|~.*");
    EXPECT_EQ(Settings::getInvalidNameRegex(), ".*[<>:\"/\\\\?*\\x00-\\x1f]+.*");
    // The nine printable characters are followed by all 32 control characters. They are appended
    // one at a time because the first is the zero byte, which would end a string literal early;
    // the result has 9 + 32 = 41 characters.
    std::string characters = "<>:\"/\\|?*";
    for (int byte = 0; byte < 32; ++byte)
        characters.push_back(static_cast<char>(byte));
    EXPECT_EQ(Settings::getInvalidFileNameCharacters(), characters);
    EXPECT_EQ(&Settings::getIgnoredNamesRegex(), &Settings::getIgnoredNamesRegex());  // built once

    const boost::regex ignored(Settings::getIgnoredNamesRegex());
    const boost::regex hidden(Settings::getHiddenNamesRegex());
    const boost::regex invalid(Settings::getInvalidNameRegex());
    // One name with the answers expected from the three expressions and from the character list,
    // which are independent of each other.
    struct Case {
        std::string name;
        bool ignored, hidden, invalid, invalidCharacter;
    };
    // ".DS_store" is both ignored and hidden, and the carriage return in "Icon\r" makes it invalid
    // too. The literal with \x01 is split because the following "b" would be read as a further hex
    // digit. The row "a|b" records a difference: the bar is in the character list but is not
    // matched by the expression for invalid names.
    const Case cases[] = {
        {"Icon\r", true, false, true, true},
        {"desktop.ini", true, false, false, false},
        {"Desktop.ini", true, false, false, false},
        {".DS_store", true, true, false, false},
        {"~lock", false, true, false, false},
        {"a:b", false, false, true, true},
        {std::string("a\x01"
                     "b"),
         false, false, true, true},
        {"plain.txt", false, false, false, false},
        {"a|b", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // regex_match must cover the whole name, so a pattern found in the middle of a longer name
        // does not count.
        EXPECT_EQ(boost::regex_match(c.name, ignored), c.ignored);
        EXPECT_EQ(boost::regex_match(c.name, hidden), c.hidden);
        EXPECT_EQ(boost::regex_match(c.name, invalid), c.invalid);
        // The list is searched as a std::string, so its zero byte takes part in the search instead
        // of ending it.
        EXPECT_EQ(
            c.name.find_first_of(Settings::getInvalidFileNameCharacters()) != std::string::npos,
            c.invalidCharacter);
    }
}

}  // namespace
