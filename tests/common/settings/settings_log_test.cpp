// The "D" log lines of the settings store, seen on standard output of a
// fresh process whose registry has "system_log_enable" on (the logging library reads
// it before main, so the lines can only be seen from a new process).
#include "platform/RegistryPayload.h"
#include "platform/registry/Registry.h"
#include "support/ChildProcess.h"
#include "support/SettingsSandbox.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

using namespace Registry;

namespace {

// Turns logging on in a sandboxed registry, starts the probe program for one operation and
// compares the log lines it printed. The probe helper keeps what stands between the two marker
// lines, strips the header from each line and takes the operation's value from standard error.
// Tests mostly compare the whole list of lines, so an extra, missing or reordered line fails as
// well. Values must be in the store before the probe starts, because the child process reads them
// from there.
constexpr char16_t kZovodev[] = u"Software\\Brindle\\Zovodev";

// What one run of the probe program gave back. The result comes from standard error and so never
// mixes with the log; the raw output is kept for failure messages and for searching beyond the
// marked part.
struct ProbeRun {
    std::vector<std::string> lines;  // the D lines of the operation, headers taken off
    std::string result;
    std::string rawOut;
};

class SettingsLogTest : public ::testing::Test {
protected:
    tqtest::SettingsSandbox sandbox{tqtest::SettingsSandbox::Options{true}};
    Key key;

    void SetUp() override
    {
        ASSERT_EQ(createKey(Hive::CurrentUser, kZovodev, KEY_ALL_ACCESS, key), ERROR_SUCCESS);
        // Without this value there would be no lines to compare, and the tests that expect an
        // empty list would pass for the wrong reason.
        put(u"system_log_enable", u"1");
    }

    void put(const std::u16string& name, const std::u16string& text)
    {
        const std::vector<unsigned char> data = tqtest::textData(text);
        ASSERT_EQ(setValue(key, name, REG_SZ, data.data(), static_cast<std::uint32_t>(data.size())),
                  ERROR_SUCCESS);
    }

    // Runs the probe with the given operation and arguments in a new process, then parses both of
    // its output streams.
    ProbeRun probe(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{TQ_SETTINGS_LOG_PROBE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const tqtest::ProcessResult r = tqtest::runProcess(argv);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        ProbeRun run;
        run.rawOut = r.out;
        const std::size_t at = r.err.find("RESULT=");
        // Takes the text from behind the 7 characters of the marker to the end of the line. For
        // "RESULT=1800" at position 0 the line feed is at 11, and 11 - 0 - 7 = 4 characters
        // remain.
        if (at != std::string::npos)
            run.result = r.err.substr(at + 7, r.err.find('\n', at) - at - 7);
        // Static, so the expression is compiled once for all runs. It expects one leading space,
        // the level, the date and time in brackets, and captures the message after the colon and
        // space.
        static const std::regex header(R"(^ \[D\]\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]: (.*)$)");
        std::istringstream out(r.out);
        std::string line;
        bool inside = false;
        while (std::getline(out, line)) {
            if (line == "--- begin") {
                inside = true;
                continue;
            }
            if (line == "--- end")
                break;
            std::smatch match;
            // Lines before the begin marker belong to the start of the program, not to the
            // operation, and are dropped.
            if (!inside)
                continue;
            // A line with another header is kept with a mark instead of being skipped, so it makes
            // the comparison fail and shows up in the message.
            if (std::regex_match(line, match, header))
                run.lines.push_back(match[1]);
            else
                run.lines.push_back("NOT A D LINE: " + line);
        }
        return run;
    }
};

// The part after the two spaces is the text of boost::bad_lexical_cast.
const std::string kBadCast =
    "bad cast:  bad lexical cast: source type value could not be interpreted as target";

TEST_F(SettingsLogTest, LogLinesReachStandardOutputWhenTheSystemLogIsOn)
{
    put(u"Location", u"/opt/suite");
    const ProbeRun run = probe({"readValue", "Location"});
    EXPECT_EQ(run.result, "/opt/suite");
    EXPECT_EQ(run.lines, (std::vector<std::string>{"Success getting value from key:  Location"}))
        << run.rawOut;
}

TEST_F(SettingsLogTest, ReadFailuresNameTheErrorCode)
{
    // Four bytes of a number type: the value exists, but it is not text.
    const std::vector<unsigned char> dword = {1, 0, 0, 0};
    ASSERT_EQ(setValue(key, u"dword", REG_DWORD, dword.data(), 4), ERROR_SUCCESS);
    put(u"long", std::u16string(513, u'a'));
    put(u"fits", std::u16string(512, u'a'));
    struct Case {
        const char* name;
        std::string line;
        std::string result;
    };
    // Error 2 is a missing value, 234 means more data than the buffer takes, and 87 is an invalid
    // parameter, here the name "..". The number value is found without an error, so its line
    // reports code 0 although the read counts as failed. The limit lies between 512 characters,
    // which are read whole, and 513, which give the empty text.
    const Case cases[] = {
        {"missing", "Failed getting value from key: missing , with error code  2", ""},
        {"dword", "Failed getting value from key: dword , with error code  0", ""},
        {"long", "Failed getting value from key: long , with error code  234", ""},
        {"fits", "Success getting value from key:  fits", std::string(512, 'a')},
        {"..", "Failed getting value from key: .. , with error code  87", ""},
    };
    for (const Case& c : cases) {
        const ProbeRun run = probe({"readValue", c.name});
        EXPECT_EQ(run.lines, std::vector<std::string>{c.line}) << run.rawOut;
        EXPECT_EQ(run.result, c.result);
    }
}

TEST_F(SettingsLogTest, AMissingKeyIsLoggedOnReadAndWrite)
{
    // The probe deletes the key after the logging library has read "system_log_enable".
    ProbeRun run = probe({"nokey:readValue", "Location"});
    EXPECT_EQ(run.result, "");
    EXPECT_EQ(
        run.lines,
        (std::vector<std::string>{"Failed opening registry: read registry , with error code  2"}))
        << run.rawOut;
    // The first probe deleted the key, so it must be created again, with logging switched on,
    // before the second run.
    ASSERT_EQ(createKey(Hive::CurrentUser, kZovodev, KEY_ALL_ACCESS, key), ERROR_SUCCESS);
    put(u"system_log_enable", u"on");
    run = probe({"nokey:writeValue", "Location", "/opt"});
    EXPECT_EQ(run.lines, (std::vector<std::string>{"Failed opening registry: set registry"}))
        << run.rawOut;
    Key gone;
    // A write to a missing key fails and does not bring the key back.
    EXPECT_EQ(openKey(Hive::CurrentUser, kZovodev, KEY_READ, gone), ERROR_FILE_NOT_FOUND);
}

TEST_F(SettingsLogTest, WritesAreLogged)
{
    ProbeRun run = probe({"writeValue", "screenshot_selectedcolor", "1,2,3"});
    EXPECT_EQ(
        run.lines,
        (std::vector<std::string>{"Success setting value from Key:  screenshot_selectedcolor"}));
    // The name that cannot be read cannot be written either, and the write line carries no error
    // code.
    run = probe({"writeValue", "..", "x"});
    EXPECT_EQ(run.lines, (std::vector<std::string>{"Failed setting value from Key:  .."}));
    // The empty folder is skipped before the store is reached, so not even a failure is logged.
    run = probe({"setScreenshotFolderLocation", ""});
    EXPECT_TRUE(run.lines.empty()) << run.rawOut;
}

TEST_F(SettingsLogTest, CheckInTimeDefaultsWarnNaming900And1800)
{
    // With nothing stored, the cut-off is read first and then the time. The default of 900 lies
    // below the minimum of 1800, so the minimum is returned and the warning names both.
    const ProbeRun run = probe({"getCheckInTimeInSeconds"});
    EXPECT_EQ(run.result, "1800");
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "Failed getting value from key: checkin_cutoff , with error code  2",
                             "Failed getting value from key: check_in_time , with error code  2",
                             "Warning: getCheckInTimeInSeconds() returned  900  but is reset to "
                             "minimum value:  1800",
                         }))
        << run.rawOut;
}

TEST_F(SettingsLogTest, CheckInTimeAboveTheMinimumIsNotWarned)
{
    // A value over the minimum comes back as stored, and the list ends without a warning.
    put(u"check_in_time", u"2000");
    const ProbeRun run = probe({"getCheckInTimeInSeconds"});
    EXPECT_EQ(run.result, "2000");
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "Failed getting value from key: checkin_cutoff , with error code  2",
                             "Success getting value from key:  check_in_time",
                         }));
}

TEST_F(SettingsLogTest, CheckInTimeOfLettersIsABadCastThenTheWarning)
{
    // The read succeeds and the conversion fails, so the default of 900 takes over and is then
    // raised to 1800 like a missing value.
    put(u"check_in_time", u"soon");
    const ProbeRun run = probe({"getCheckInTimeInSeconds"});
    EXPECT_EQ(run.result, "1800");
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "Failed getting value from key: checkin_cutoff , with error code  2",
                             "Success getting value from key:  check_in_time",
                             kBadCast,
                             "Warning: getCheckInTimeInSeconds() returned  900  but is reset to "
                             "minimum value:  1800",
                         }));
}

TEST_F(SettingsLogTest, ACutOffOf7GivesMinimum3FromDefault1)
{
    // The expected numbers agree with a half and a quarter of the cut-off in whole numbers: 7 / 2
    // = 3 is the minimum and 7 / 4 = 1 is the default.
    put(u"checkin_cutoff", u"7");
    const ProbeRun run = probe({"getCheckInTimeInSeconds"});
    EXPECT_EQ(run.result, "3");
    // This must be an ASSERT, since the next check reads the third line and would go past the end
    // of a shorter list.
    ASSERT_EQ(run.lines.size(), 3u) << run.rawOut;
    EXPECT_EQ(run.lines[2],
              "Warning: getCheckInTimeInSeconds() returned  1  but is reset to minimum value:  3");
}

TEST_F(SettingsLogTest, CachedRowsAboveTheHardMaximumAreWarned)
{
    struct Case {
        const char16_t* text;
        std::string result;
        std::vector<std::string> after;  // the lines after the read's own line
    };
    // 20000 is cut to 10000 with a warning, while 10000 itself is still allowed and silent. A
    // leading space or a trailing letter makes the conversion fail, which adds the bad cast line.
    const Case cases[] = {
        {u"20000",
         "10000",
         {"Warning: getMaximumCachedLogRows() returned  20000  but is reset to hard maximum  10000"}},
        {u"10000", "10000", {}},
        {u" 500", "500", {kBadCast}},
        {u"500x", "500", {kBadCast}},
    };
    for (const Case& c : cases) {
        put(u"system_log_cache_max", c.text);
        const ProbeRun run = probe({"getMaximumCachedLogRows"});
        EXPECT_EQ(run.result, c.result);
        std::vector<std::string> expected{"Success getting value from key:  system_log_cache_max"};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(run.lines, expected) << run.rawOut;
    }
}

TEST_F(SettingsLogTest, NegativeTextForAnUnsignedNumberIsABadCast)
{
    // boost::lexical_cast by itself accepts a minus sign for unsigned types and would turn -1 into
    // 4294967295. The expected 77 is the default that the probe passes, so the negative text has
    // to be refused.
    put(u"peek_cache_timestamp", u"-1");
    const ProbeRun run = probe({"readUnsigned", "peek_cache_timestamp"});
    EXPECT_EQ(run.result, "77");
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "Success getting value from key:  peek_cache_timestamp", kBadCast}));
}

TEST_F(SettingsLogTest, ProgramLocationIsAnnouncedBeforeTheRead)
{
    put(u"Location", u"/opt/suite");
    const ProbeRun run = probe({"GetProgramLocation"});
    EXPECT_EQ(run.result, "/opt/suite");
    // The first line is written before the read and ends with a space, which belongs to the
    // expected text.
    EXPECT_EQ(run.lines, (std::vector<std::string>{"GetProgramLocation ",
                                                   "Success getting value from key:  Location"}));
}

TEST_F(SettingsLogTest, TheHiddenFolderIsReadThenStored)
{
    // Nothing is stored yet, so the read fails with code 2, the folder is built from the home
    // directory, and the result is written back.
    const ProbeRun run = probe({"getStorageHiddenLocation"});
    EXPECT_EQ(run.result, sandbox.home() + "/.brindle");
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "Failed getting value from key: storage_hidden_location , with error "
                             "code  2",
                             "Success setting value from Key:  storage_hidden_location",
                         }));
}

TEST_F(SettingsLogTest, TheLogEncryptionKeyIsNeverLogged)
{
    sandbox.setValue("log_encryption_key", "K3y-0f-16-chars!",
                     tqtest::SettingsSandbox::Hive::LocalMachine);
    const ProbeRun run = probe({"getLogEncryptionKey"});
    EXPECT_EQ(run.result, "K3y-0f-16-chars!");
    // Even the usual line about a successful read must be absent.
    EXPECT_TRUE(run.lines.empty()) << run.rawOut;
    // The raw output is searched as well, because the parsed list leaves out what is printed
    // outside the markers. The key may appear on standard error, where the probe reports its
    // result.
    EXPECT_EQ(run.rawOut.find("K3y-0f-16-chars!"), std::string::npos);
}

}  // namespace
