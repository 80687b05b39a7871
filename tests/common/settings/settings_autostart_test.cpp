// The registry-wide operations of the settings store: the tray program's login start
// (the Run value's exact bytes and a desktop entry checked by desktop-file-validate) and
// the listing of every value, compared with a reader of the store's files in Python.
#include "SettingsStoreTest.h"

#include "common/settings/Settings.h"
#include "common/utils/OsUtility.h"
#include "platform/RegistryPayload.h"
#include "platform/registry/Registry.h"
#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/SettingsSandbox.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace Registry;

namespace {

// Checks what Settings leaves in a sandboxed store by reading it back through separate means. The
// login start tests first store "Location", from which the command is built, then switch the start
// on or off and inspect both results, the Run value and the desktop entry. The listing tests
// inherit the same fixture with its open key, fill that key, capture what readAllValues prints and
// compare it with a script's output for the same folder.
constexpr char16_t kZovodev[] = u"Software\\Brindle\\Zovodev";
constexpr char16_t kRun[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// ASCII only, both ways.
std::string narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}
std::u16string widen(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

using tqtest::readFile;

class SettingsAutostartTest : public SettingsStoreTest {
protected:
    std::string autostartFile() const
    {
        return std::string(std::getenv("XDG_CONFIG_HOME")) + "/autostart/brindle-tray.desktop";
    }
    std::vector<unsigned char> runValue(ValueType* type)
    {
        Key run;
        if (openKey(Hive::CurrentUser, kRun, KEY_QUERY_VALUE, run) != ERROR_SUCCESS)
            return {};
        std::vector<unsigned char> data(4096);
        std::uint32_t size = static_cast<std::uint32_t>(data.size());
        if (queryValue(run, u"Brindle Tray", type, data.data(), &size) != ERROR_SUCCESS)
            return {};
        data.resize(size);
        return data;
    }
    // The Exec line's one argument, unquoted by the desktop entry rules in Python.
    std::string execArgument()
    {
        const tqtest::ProcessResult r = tqtest::runProcess({"/usr/bin/python3", "-c", R"(
import sys
value = None
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("Exec="):
        value = line[len("Exec="):].rstrip("\n")
# string escapes of the value, then field codes, then the quoting of one argument
out, i = "", 0
while i < len(value):
    c = value[i]
    if c == "\\":
        nxt = value[i + 1]
        out += {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}[nxt]
        i += 2
        continue
    out += c
    i += 1
out = out.replace("%%", "%")
assert out.startswith('"') and out.endswith('"'), out
inner, arg, i = out[1:-1], "", 0
while i < len(inner):
    if inner[i] == "\\":
        assert inner[i + 1] in '"`$\\', inner
        arg += inner[i + 1]
        i += 2
    else:
        assert inner[i] not in '"`$', inner
        arg += inner[i]
        i += 1
sys.stdout.write(arg)
)",
                                                            autostartFile()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }
};

TEST_F(SettingsAutostartTest, EnabledStoresTheQuotedProgramWithItsNulAndAValidDesktopEntry)
{
    // The second folder has a blank and the characters that need care in an Exec line: quote,
    // dollar, percent, backquote and backslash.
    const std::u16string folders[] = {u"/opt/brindle", u"/opt/Brindle Zovodev/a\"b$c%d`e\\f"};
    for (const std::u16string& folder : folders) {
        const std::string folder8 = narrow(folder);
        SCOPED_TRACE(folder8);
        put(u"Location", folder);
        tqtest::LogCapture log;
        OsUtility::SetRunAtStartup(true);

        ValueType type = REG_NONE;
        // The registry command is only put in quotes, with nothing escaped inside. For
        // /opt/brindle that is 12 + 9 characters, 2 quotes and a NUL: 24 units, 48 bytes.
        EXPECT_EQ(runValue(&type),
                  tqtest::textData(u"\"" + folder + u"/tq_watch\"" + std::u16string(1, u'\0')));
        EXPECT_EQ(type, REG_SZ);
        // The log line's items are separated by blanks.
        EXPECT_NE(log.text().find("Success setting value:  \"" + folder8 +
                                  "/tq_watch\"  from Key:  Brindle Tray"),
                  std::string::npos)
            << log.text();

        const std::string entry = readFile(autostartFile());
        EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\nName=Brindle Tray\n"),
                  std::string::npos);
        const tqtest::ProcessResult valid =
            tqtest::runProcess({"/usr/bin/desktop-file-validate", autostartFile()});
        EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
        EXPECT_EQ(execArgument(), folder8 + "/tq_watch");
    }
}

TEST_F(SettingsAutostartTest, DisabledEmptiesTheCommandAndHidesTheEntry)
{
    put(u"Location", u"/opt/brindle");
    // Switching on first gives the second call an existing command and entry to replace.
    settings.setRunAtStartup(true);
    settings.setRunAtStartup(false);
    ValueType type = REG_NONE;
    // The value stays in place and holds just its NUL, while the entry stays as a hidden one
    // without a command.
    EXPECT_EQ(runValue(&type), std::vector<unsigned char>({0, 0}));
    const std::string entry = readFile(autostartFile());
    EXPECT_NE(entry.find("Hidden=true\n"), std::string::npos);
    EXPECT_EQ(entry.find("Exec="), std::string::npos);
    const tqtest::ProcessResult valid =
        tqtest::runProcess({"/usr/bin/desktop-file-validate", autostartFile()});
    EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
}

TEST_F(SettingsAutostartTest, WithoutTheProgramFolderNothingIsWritten)
{
    tqtest::LogCapture log;
    settings.setRunAtStartup(true);
    ValueType type = REG_NONE;
    EXPECT_TRUE(runValue(&type).empty());
    struct stat info {};
    // Without a folder to build the command from, neither the Run value nor the desktop entry may
    // appear.
    EXPECT_NE(::stat(autostartFile().c_str(), &info), 0);
    EXPECT_NE(log.text().find("Failed setting value"), std::string::npos) << log.text();
}

TEST_F(SettingsAutostartTest, AStoreThatCannotTakeTheRunKeyIsReported)
{
    put(u"Location", u"/opt/brindle");
    // A file where the key's folder would be: no user, root included, can create it.
    const std::string blocker = sandbox.storeFolder() + "/HKEY_CURRENT_USER/software/microsoft";
    std::ofstream(blocker) << "not a key";
    tqtest::LogCapture log;
    settings.setRunAtStartup(true);
    EXPECT_NE(log.text().find("Failed opening registry: set registry"), std::string::npos)
        << log.text();
    struct stat info {};
    // The desktop entry must not be written when the registry part fails, or the two would
    // disagree.
    EXPECT_NE(::stat(autostartFile().c_str(), &info), 0);
}

class SettingsListingTest : public SettingsAutostartTest {
protected:
    // Lends std::cout a local buffer during the call. The old buffer has to be put back before
    // captured goes out of scope, or later output would go through a dangling pointer.
    std::string listed(std::map<std::string, std::string>* values = nullptr)
    {
        std::ostringstream captured;
        std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
        const auto result = settings.readAllValues();
        std::cout.rdbuf(previous);
        if (values)
            *values = *result;
        return captured.str();
    }
    // The script reads the value files directly, so an error in the registry code cannot hide by
    // affecting both sides.
    std::string expected()
    {
        const tqtest::ProcessResult r = tqtest::runProcess(
            {"/usr/bin/python3", TQ_SOURCE_DIR "/tests/common/settings/read_store_values.py",
             sandbox.storeFolder() + "/HKEY_CURRENT_USER/software/brindle/zovodev"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }
};

TEST_F(SettingsListingTest, AnEmptyKeyListsNothing)
{
    std::map<std::string, std::string> values;
    // Both sides are held to the literal text here, so the script itself is checked once against a
    // known answer.
    EXPECT_EQ(listed(&values), "registry open success\nindex = 0\nfinished reading registry\n");
    EXPECT_EQ(expected(), "registry open success\nindex = 0\nfinished reading registry\n");
    EXPECT_TRUE(values.empty());
}

TEST_F(SettingsListingTest, EveryValueIsListedAsTheStoreHoldsIt)
{
    // Each text differs from its index, so a mix-up of names and texts shows: value_42 holds 42 *
    // 7 = 294.
    for (int i = 0; i < 300; ++i)
        put(u"value_" + widen(std::to_string(i)), u"text " + widen(std::to_string(i * 7)));
    put(u"Mixed.Case Name", u"caf\u00e9 \u2603");
    std::map<std::string, std::string> values;
    const std::string out = listed(&values);
    EXPECT_EQ(out, expected());
    EXPECT_EQ(values.size(), 301u);
    EXPECT_EQ(values["value_42"], "text 294");
    // The name keeps its case and the text arrives as UTF-8: U+00E9 as two bytes, U+2603 as three.
    EXPECT_EQ(values["Mixed.Case Name"], "caf\xc3\xa9 \xe2\x98\x83");
}

TEST_F(SettingsListingTest, ValuesStoredWithTheirOriginalBytesListAsASingleReadGivesThem)
{
    // A home folder's name in another charset, stored as its bytes.
    const std::string latin1Path = "/home/caf\xe9/Zovodev";
    settings.setValue("Cloud_Home_Folder_ember2", latin1Path);
    settings.setValue("plain", "caf\xc3\xa9");
    ASSERT_EQ(settings.getValue("Cloud_Home_Folder_ember2"), latin1Path);
    std::map<std::string, std::string> values;
    listed(&values);
    EXPECT_EQ(values["Cloud_Home_Folder_ember2"], latin1Path);
    EXPECT_EQ(values["plain"], "caf\xc3\xa9");
}

TEST_F(SettingsListingTest, AValueTooLargeIsSkippedAndTheRestKept)
{
    put(u"a_first", u"1");
    // The names sort before and after the large one, so a listing in name order that stopped at
    // the error would lose z_last.
    put(u"m_large", std::u16string(513, u'x'));  // 1026 bytes
    put(u"z_last", u"2");
    std::map<std::string, std::string> values;
    const std::string out = listed(&values);
    EXPECT_EQ(out, expected());
    EXPECT_NE(out.find("RegEnumKeyValue failed error code234\n"), std::string::npos);
    // Uses count because operator[] would insert an empty entry for the name.
    EXPECT_EQ(values.count("m_large"), 0u);
    EXPECT_EQ(values["z_last"], "2");
}

TEST_F(SettingsListingTest, KeySettingsAreNeverListed)
{
    put(u"log_encryption_key", u"0123456789abcdef");
    // The mixed case shows that the name is matched without regard to case.
    put(u"Installation_Token_Key", u"0123456789abcdefghijklmn");
    put(u"plain", u"p");
    std::map<std::string, std::string> values;
    const std::string out = listed(&values);
    EXPECT_EQ(out, expected());
    // Both keys begin with these ten digits, so one search covers them.
    EXPECT_EQ(out.find("0123456789"), std::string::npos);
    EXPECT_EQ(values.size(), 1u);
}

TEST_F(SettingsListingTest, AMissingKeyIsReported)
{
    ASSERT_EQ(deleteKey(Hive::CurrentUser, kZovodev), ERROR_SUCCESS);
    std::map<std::string, std::string> values;
    // The fixture's own key is still open, yet opening by path must fail. The result must still
    // point to a map, which listed copies even then.
    EXPECT_EQ(listed(&values), "registry opening failed\n");
    EXPECT_TRUE(values.empty());
}

}  // namespace
