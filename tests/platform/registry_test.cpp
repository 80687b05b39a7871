// The registry stand-in: keys apart from values, names, types, sizes, the on-disk
// format, the root folder, names that must not escape it, and other processes.
#include "platform/registry/Registry.h"
#include "platform/RegistryPayload.h"
#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/SettingsSandbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace Registry;

namespace {

// Mixed case on purpose: the folders on disk are lower case, so the tests that look at files spell
// this path as software/brindle/zovodev.
constexpr char16_t kZovodev[] = u"Software\\Brindle\\Zovodev";

// Stores the text as UTF-16 bytes without a terminator, so "abc" gives 6 bytes. The tests that
// compare sizes rely on this.
Status setText(const Key& key, std::u16string_view name, const std::u16string& text)
{
    const std::vector<unsigned char> data = tqtest::textData(text);
    return setValue(key, name, REG_SZ, data.data(), static_cast<std::uint32_t>(data.size()));
}

std::u16string getText(const Key& key, std::u16string_view name, Status* status = nullptr)
{
    unsigned char buffer[4096];
    std::uint32_t size = sizeof buffer;
    ValueType type = REG_NONE;
    const Status s = queryValue(key, name, &type, buffer, &size);
    if (status != nullptr)
        *status = s;
    if (s != ERROR_SUCCESS || type != REG_SZ)
        return u"<none>";
    return tqtest::dataText(buffer, size);
}

// Every test gets a new fixture and with it a new sandbox, so no test sees the keys of another and
// each begins by creating what it needs.
class RegistryTest : public ::testing::Test {
protected:
    tqtest::SettingsSandbox sandbox{tqtest::SettingsSandbox::Options{true}};

    // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a Key. If creation fails, the test goes on with the handle as it is,
    // and its next calls report the error.
    Key created(std::u16string_view path = kZovodev, Access access = KEY_ALL_ACCESS)
    {
        Key key;
        EXPECT_EQ(createKey(Hive::CurrentUser, path, access, key), ERROR_SUCCESS);
        return key;
    }

    std::string tool() const { return TQ_REGTOOL; }
};

TEST_F(RegistryTest, OpeningAMissingKeyFailsWithFileNotFound)
{
    Key key;
    EXPECT_EQ(openKey(Hive::CurrentUser, kZovodev, KEY_QUERY_VALUE, key), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(key.isOpen());
    // A failed open must leave no trace: not even the first folder of the path may appear.
    EXPECT_FALSE(fs::exists(sandbox.storeFolder() + "/HKEY_CURRENT_USER/software"));
}

TEST_F(RegistryTest, ACreatedKeyExistsWithoutAnyValue)
{
    // Starts false, so the true below must come from createKey. At the second creation it still
    // holds that true, so the false expected there proves that the call writes the flag in both
    // cases.
    bool isNew = false;
    Key key;
    ASSERT_EQ(createKey(Hive::CurrentUser, kZovodev, KEY_ALL_ACCESS, key, &isNew), ERROR_SUCCESS);
    EXPECT_TRUE(isNew);
    EXPECT_TRUE(key.isOpen());
    key.close();

    Key again;
    ASSERT_EQ(openKey(Hive::CurrentUser, kZovodev, KEY_QUERY_VALUE, again), ERROR_SUCCESS);
    std::uint32_t size = 0;
    EXPECT_EQ(queryValue(again, u"Location", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // Creating the key also made the levels above it, which open as keys of their own.
    Key parent;
    EXPECT_EQ(openKey(Hive::CurrentUser, u"Software\\Brindle", KEY_READ, parent), ERROR_SUCCESS);

    Key third;
    ASSERT_EQ(createKey(Hive::CurrentUser, kZovodev, KEY_ALL_ACCESS, third, &isNew), ERROR_SUCCESS);
    EXPECT_FALSE(isNew);
}

// The second delete of the same value reports that it is missing instead of succeeding quietly,
// and the key still opens when nothing is left in it.
TEST_F(RegistryTest, AKeyOutlivesItsLastValue)
{
    Key key = created();
    ASSERT_EQ(setText(key, u"a", u"1"), ERROR_SUCCESS);
    ASSERT_EQ(deleteValue(key, u"a"), ERROR_SUCCESS);
    EXPECT_EQ(deleteValue(key, u"a"), ERROR_FILE_NOT_FOUND);
    Key again;
    EXPECT_EQ(openKey(Hive::CurrentUser, kZovodev, KEY_READ, again), ERROR_SUCCESS);
}

// An empty sub-key stands for the hive. It opens for reading although nothing was created before.
TEST_F(RegistryTest, TheHiveItselfAlwaysOpens)
{
    Key hive;
    EXPECT_EQ(openKey(Hive::CurrentUser, u"", KEY_READ, hive), ERROR_SUCCESS);
    Key machine;
    EXPECT_EQ(openKey(Hive::LocalMachine, u"", KEY_READ, machine), ERROR_SUCCESS);
    // The machine-wide hive lives under its own root, not in the user's store.
    EXPECT_TRUE(fs::is_directory(sandbox.machineStore() + "/HKEY_LOCAL_MACHINE"));
    EXPECT_FALSE(fs::exists(sandbox.storeFolder() + "/HKEY_LOCAL_MACHINE"));
}

// The same path is used in both hives. A key made in one must be missing from the other, and once
// it exists there too, it must not show the first one's value.
TEST_F(RegistryTest, HivesAreSeparate)
{
    Key user = created();
    ASSERT_EQ(setText(user, u"x", u"user"), ERROR_SUCCESS);
    Key machine;
    EXPECT_EQ(openKey(Hive::LocalMachine, kZovodev, KEY_READ, machine), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(createKey(Hive::LocalMachine, kZovodev, KEY_ALL_ACCESS, machine), ERROR_SUCCESS);
    // Preset to success, so that the "not found" expected below can only come from the call.
    Status status = ERROR_SUCCESS;
    getText(machine, u"x", &status);
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ValueNamesAreCaseInsensitive)
{
    Key key = created();
    ASSERT_EQ(setText(key, u"Location", u"/opt/suite"), ERROR_SUCCESS);
    EXPECT_EQ(getText(key, u"LOCATION"), u"/opt/suite");
    EXPECT_EQ(getText(key, u"location"), u"/opt/suite");
    // Writing under another spelling must replace the value instead of adding a second one, so the
    // first spelling now reads the new text.
    ASSERT_EQ(setText(key, u"lOcAtIoN", u"/usr/suite"), ERROR_SUCCESS);
    EXPECT_EQ(getText(key, u"Location"), u"/usr/suite");
    // Beyond ASCII too: simple Unicode case folding.
    ASSERT_EQ(setText(key, u"Grüße", u"x"), ERROR_SUCCESS);
    // Folding maps one character to one: the capital Ü matches ü, while ß stays ß in both
    // spellings and is not widened to SS.
    EXPECT_EQ(getText(key, u"GRÜßE"), u"x");
    EXPECT_EQ(deleteValue(key, u"LOCATION"), ERROR_SUCCESS);
    Status status = ERROR_SUCCESS;
    getText(key, u"Location", &status);
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
}

// A rewrite changes the data but not the stored name, whereas deleting the value forgets the name
// as well. storedValueName takes any spelling and returns the one on record.
TEST_F(RegistryTest, AValueKeepsTheCaseItWasCreatedWith)
{
    Key key = created();
    ASSERT_EQ(setText(key, u"Cloud_Home_Folder_ember2", u"a"), ERROR_SUCCESS);
    ASSERT_EQ(setText(key, u"CLOUD_HOME_FOLDER_EMBER2", u"b"), ERROR_SUCCESS);
    std::u16string stored;
    ASSERT_EQ(storedValueName(key, u"cloud_home_folder_ember2", stored), ERROR_SUCCESS);
    EXPECT_EQ(stored, u"Cloud_Home_Folder_ember2");
    EXPECT_EQ(getText(key, u"cloud_home_folder_ember2"), u"b");

    // Deleted and made anew, it takes the new case.
    ASSERT_EQ(deleteValue(key, u"cloud_home_folder_ember2"), ERROR_SUCCESS);
    ASSERT_EQ(setText(key, u"CLOUD_home_folder_ember2", u"c"), ERROR_SUCCESS);
    ASSERT_EQ(storedValueName(key, u"Cloud_Home_Folder_Ember2", stored), ERROR_SUCCESS);
    EXPECT_EQ(stored, u"CLOUD_home_folder_ember2");
}

TEST_F(RegistryTest, KeyNamesAreCaseInsensitive)
{
    Key key = created(u"Software\\Brindle\\Zovodev");
    ASSERT_EQ(setText(key, u"v", u"1"), ERROR_SUCCESS);
    Key other;
    ASSERT_EQ(openKey(Hive::CurrentUser, u"SOFTWARE\\brindle\\ZoVoDeV", KEY_READ, other),
              ERROR_SUCCESS);
    // Written as "v" and read as "V" through a differently spelled key, so both kinds of folding
    // are at work together.
    EXPECT_EQ(getText(other, u"V"), u"1");
}

TEST_F(RegistryTest, EachValueKeepsItsTypeAndBytes)
{
    Key key = created();
    const std::uint32_t dword = 0x12345678;
    // The zeros at the start and at the end show that the length comes from the stored size and
    // not from a terminator.
    const unsigned char binary[] = {0, 1, 2, 0xFF, 0};
    ASSERT_EQ(setValue(key, u"dword", REG_DWORD, &dword, 4), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key, u"binary", REG_BINARY, binary, sizeof binary), ERROR_SUCCESS);
    ASSERT_EQ(setText(key, u"text", u"abc"), ERROR_SUCCESS);

    struct Case {
        const char16_t* name;
        ValueType type;
        std::vector<unsigned char> bytes;
    };
    // The number 0x12345678 is expected as the bytes 78 56 34 12, lowest first, since setValue
    // receives the memory of the variable; this assumes a little-endian machine.
    const Case cases[] = {
        {u"dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {u"binary", REG_BINARY, {0, 1, 2, 0xFF, 0}},
        {u"text", REG_SZ, {'a', 0, 'b', 0, 'c', 0}},
    };
    for (const Case& c : cases) {
        unsigned char buffer[64] = {};
        std::uint32_t size = sizeof buffer;
        ValueType type = REG_NONE;
        ASSERT_EQ(queryValue(key, c.name, &type, buffer, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + size), c.bytes);
    }

    // A value changes type when written with another one.
    ASSERT_EQ(setValue(key, u"text", REG_DWORD, &dword, 4), ERROR_SUCCESS);
    ValueType type = REG_NONE;
    // With neither buffer nor size the query is still valid and returns the type alone.
    ASSERT_EQ(queryValue(key, u"text", &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
}

// 513 code units make 1026 bytes, two more than the buffer holds. The call must still report the
// type and the needed size, so that a caller can allocate and ask again.
TEST_F(RegistryTest, ABufferTooSmallGivesMoreDataWithTheNeededSize)
{
    Key key = created();
    const std::u16string text(513, u'x');  // 1026 bytes
    ASSERT_EQ(setText(key, u"long", text), ERROR_SUCCESS);

    unsigned char buffer[1024];
    // A pattern that differs from the stored data, whose first byte is 0x78 for 'x', so even a
    // partial copy would show.
    std::memset(buffer, 0xAB, sizeof buffer);
    std::uint32_t size = sizeof buffer;
    ValueType type = REG_NONE;
    EXPECT_EQ(queryValue(key, u"long", &type, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 1026u);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(buffer[0], 0xAB) << "the buffer is left untouched";

    // Exactly fitting data reads whole.
    ASSERT_EQ(setText(key, u"fits", std::u16string(512, u'y')), ERROR_SUCCESS);
    // The failed call left 1026 here. Without the reset the next query would be told of more room
    // than the buffer has.
    size = sizeof buffer;
    EXPECT_EQ(queryValue(key, u"fits", &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 1024u);
}

TEST_F(RegistryTest, AQueryWithoutBufferReportsTheSize)
{
    Key key = created();
    ASSERT_EQ(setText(key, u"v", u"12345"), ERROR_SUCCESS);
    std::uint32_t size = 0;
    ValueType type = REG_NONE;
    EXPECT_EQ(queryValue(key, u"v", &type, nullptr, &size), ERROR_SUCCESS);
    // Five code units of two bytes each; no terminator is added to the count.
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(type, REG_SZ);
    unsigned char buffer[4];
    // A buffer without a size gives the call no way to know its capacity, so it is refused before
    // anything is copied.
    EXPECT_EQ(queryValue(key, u"v", &type, buffer, nullptr), ERROR_INVALID_PARAMETER);
}

// An empty value differs from a missing one: its query succeeds with size 0. The empty name is a
// valid name too, and its file is called "@.val", as an empty file name would not do.
TEST_F(RegistryTest, EmptyDataAndTheDefaultValueAreValues)
{
    Key key = created();
    ASSERT_EQ(setValue(key, u"empty", REG_SZ, nullptr, 0), ERROR_SUCCESS);
    ASSERT_EQ(setText(key, u"", u"default"), ERROR_SUCCESS);
    // Starts at 99, so the 0 expected below must have been written by the query. The first call
    // passes this number as the capacity, but no data is copied into the 8 bytes.
    std::uint32_t size = 99;
    unsigned char buffer[8];
    ASSERT_EQ(queryValue(key, u"empty", nullptr, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(getText(key, u""), u"default");
    EXPECT_TRUE(
        fs::exists(sandbox.storeFolder() + "/HKEY_CURRENT_USER/software/brindle/zovodev/@.val"));
}

// Rights belong to the handle and not to the key: three handles to one key differ in what they may
// do, and the reader still sees what the writer stored.
TEST_F(RegistryTest, AccessRightsOfTheHandleAreEnforced)
{
    // The returned handle is dropped at once; what matters here is that the key exists.
    created();
    Key reader;
    ASSERT_EQ(openKey(Hive::CurrentUser, kZovodev, KEY_QUERY_VALUE, reader), ERROR_SUCCESS);
    EXPECT_EQ(setText(reader, u"v", u"x"), ERROR_ACCESS_DENIED);
    // No value "v" exists yet, so this answer also shows that the rights are checked before the
    // value is looked for.
    EXPECT_EQ(deleteValue(reader, u"v"), ERROR_ACCESS_DENIED);

    Key writer;
    ASSERT_EQ(openKey(Hive::CurrentUser, kZovodev, KEY_SET_VALUE, writer), ERROR_SUCCESS);
    EXPECT_EQ(setText(writer, u"v", u"x"), ERROR_SUCCESS);
    std::uint32_t size = 0;
    EXPECT_EQ(queryValue(writer, u"v", nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    EXPECT_EQ(getText(reader, u"v"), u"x");
}

// Moving a handle leaves the source closed and the target usable. Closing works once, and a second
// close or any later use reports an invalid handle instead of acting on something stale.
TEST_F(RegistryTest, AClosedOrMovedFromKeyIsAnInvalidHandle)
{
    Key key = created();
    Key moved = std::move(key);
    EXPECT_FALSE(key.isOpen());  // NOLINT(bugprone-use-after-move): pinned behaviour
    EXPECT_EQ(setText(key, u"v", u"x"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(setText(moved, u"v", u"x"), ERROR_SUCCESS);
    EXPECT_EQ(moved.close(), ERROR_SUCCESS);
    EXPECT_EQ(moved.close(), ERROR_INVALID_HANDLE);
    std::uint32_t size = 0;
    EXPECT_EQ(queryValue(moved, u"v", nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
}

// Each part of a key path becomes a folder, so dots alone, empty parts, slashes, an embedded NUL
// and overlong names are refused. Creating, opening and deleting must agree on this; a check
// missing in one of them would leave a way round the others.
TEST_F(RegistryTest, KeyPathsThatCouldLeaveTheRootAreRefused)
{
    const std::u16string badPaths[] = {
        u"..",
        u".",
        u"Software\\..\\..\\x",
        u"Software\\.",
        u"\\Software",
        u"Software\\",
        u"Software\\\\Brindle",
        u"/etc",
        u"Software/../x",
        u"a/b",
        std::u16string(u"Soft\0ware", 9),
        std::u16string(300, u'k'),  // longer than a folder name may be
    };
    for (const std::u16string& path : badPaths) {
        Key key;
        EXPECT_EQ(createKey(Hive::CurrentUser, path, KEY_ALL_ACCESS, key), ERROR_INVALID_PARAMETER)
            << std::string(path.begin(), path.end());
        EXPECT_EQ(openKey(Hive::CurrentUser, path, KEY_READ, key), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(deleteKey(Hive::CurrentUser, path), ERROR_INVALID_PARAMETER);
    }
    // Nothing was made beside the store.
    for (const auto& entry : fs::directory_iterator(sandbox.configHome()))
        EXPECT_EQ(entry.path().filename(), "brindle-registry");
}

// Value names follow other rules than key paths: a slash is allowed because it is escaped, so the
// whole name stays one file name. The names "." and "..", a NUL inside the name and an overlong
// name are still refused, alike for writing, reading and deleting.
TEST_F(RegistryTest, ValueNamesThatCouldLeaveTheRootAreRefusedOrKeptInside)
{
    Key key = created();
    const std::u16string refused[] = {u"..", u".", std::u16string(u"a\0b", 3),
                                      std::u16string(300, u'v')};
    for (const std::u16string& name : refused) {
        EXPECT_EQ(setText(key, name, u"x"), ERROR_INVALID_PARAMETER);
        std::uint32_t size = 0;
        EXPECT_EQ(queryValue(key, name, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(deleteValue(key, name), ERROR_INVALID_PARAMETER);
    }
    // Slashes, backslashes and dots are ordinary characters of a value name.
    const std::u16string kept[] = {u"../../escape", u"/etc/passwd", u"a\\b", u".hidden", u"a b"};
    for (const std::u16string& name : kept) {
        ASSERT_EQ(setText(key, name, u"inside"), ERROR_SUCCESS);
        EXPECT_EQ(getText(key, name), u"inside");
    }
    // Counts the files in the whole sandbox, not just in the key's folder. Five kept names must
    // give exactly five files, so a refused name that left a file, or two names sharing one, would
    // show.
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(sandbox.path())) {
        if (entry.is_regular_file()) {
            ++files;
            EXPECT_EQ(
                entry.path().parent_path(),
                fs::path(sandbox.storeFolder() + "/HKEY_CURRENT_USER/software/brindle/zovodev"));
        }
    }
    EXPECT_EQ(files, std::size(kept));
}

// Pins the format byte by byte: an eight-byte mark, three 32-bit numbers with the lowest byte
// first (type, name length and data length, both in bytes), then the name and the data. Changing
// any of it makes the value files already stored unreadable.
TEST_F(RegistryTest, TheFileOfAValueIsAsDocumented)
{
    Key key = created();
    ASSERT_EQ(setText(key, u"Screenshot_Folder", u"ab"), ERROR_SUCCESS);
    const fs::path folder = sandbox.storeFolder() + "/HKEY_CURRENT_USER/software/brindle/zovodev";
    const std::string bytes = tqtest::readFile(folder / "screenshot_folder.val");
    // The lengths are given explicitly here because the pieces that follow contain zero bytes, at
    // which a plain string literal would be cut off.
    std::string expected("BRREGV1\n", 8);
    expected += std::string("\x01\0\0\0", 4);  // REG_SZ
    // 17 code units take 34 bytes, which is 0x22.
    expected += std::string("\x22\0\0\0", 4);  // name: 17 code units
    expected += std::string("\x04\0\0\0", 4);  // data: 4 bytes
    // The name inside the file keeps its case although the file name is lower case; this is where
    // the original spelling survives.
    for (char c : std::string("Screenshot_Folder"))
        expected += std::string{c, '\0'};
    expected += std::string("a\0b\0", 4);
    EXPECT_EQ(bytes, expected);
    // The owner may read and write, and nobody else has any right to the file.
    EXPECT_EQ(fs::status(folder / "screenshot_folder.val").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    struct Case {
        const char16_t* name;
        const char* file;
    };
    // File names are folded to lower case first, then characters such as dot, space, ü and the
    // percent sign become "%" and four hex digits: "a.b" turns into "a%002Eb.val". Escaping "%"
    // itself keeps a name that contains it from looking like an escape.
    const Case names[] = {
        {u"a.b", "a%002Eb.val"}, {u"Grüße", "gr%00FC%00DFe.val"},
        {u"", "@.val"},          {u"A b", "a%0020b.val"},
        {u"%", "%0025.val"},
    };
    for (const Case& c : names) {
        ASSERT_EQ(setText(key, c.name, u"x"), ERROR_SUCCESS);
        EXPECT_TRUE(fs::exists(folder / c.file)) << c.file;
    }
    // No working file is left behind.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// A damaged file gives an error of its own instead of "not found" or partial data, even when just
// the size is asked for. The last sample announces 2 bytes of name and 4 of data, which needs 26
// bytes with its 20-byte head, but has 24.
TEST_F(RegistryTest, AValueFileOfAnotherFormReadsAsCorrupt)
{
    Key key = created();
    const fs::path folder = sandbox.storeFolder() + "/HKEY_CURRENT_USER/software/brindle/zovodev";
    const std::string contents[] = {
        "", "BRREGV1\n", "not a value file at all",
        std::string("BRREGV1\n\x01\0\0\0\x02\0\0\0\x04\0\0\0x\0ab", 24),  // data cut short
    };
    for (const std::string& content : contents) {
        // The stream is a temporary that closes at the end of the statement, so the content is in
        // the file before the query reads it.
        std::ofstream(folder / "v.val", std::ios::binary) << content;
        std::uint32_t size = 0;
        EXPECT_EQ(queryValue(key, u"v", nullptr, nullptr, &size), ERROR_REGISTRY_CORRUPT);
    }
    // Writing replaces it.
    ASSERT_EQ(setText(key, u"v", u"ok"), ERROR_SUCCESS);
    EXPECT_EQ(getText(key, u"v"), u"ok");
}

// The values are created in another order than the expected one, so the listing must sort them.
// The index counts values alone: the sub-key, the leftover working file and the folder with the
// ending of a value take up no position.
TEST_F(RegistryTest, EnumerationListsEveryValueInFileNameOrderAndSkipsWorkingFiles)
{
    Key key = created();
    ASSERT_EQ(setText(key, u"Zeta", u"z"), ERROR_SUCCESS);
    ASSERT_EQ(setText(key, u"alpha", u"a"), ERROR_SUCCESS);
    ASSERT_EQ(setText(key, u"M.id", u"m"), ERROR_SUCCESS);
    ASSERT_EQ(setText(key, u"", u"default"), ERROR_SUCCESS);
    Key child;
    ASSERT_EQ(
        createKey(Hive::CurrentUser, u"Software\\Brindle\\Zovodev\\Child", KEY_ALL_ACCESS, child),
        ERROR_SUCCESS);
    // What a crash may leave behind, and a folder that only looks like a value.
    const fs::path folder = sandbox.storeFolder() + "/HKEY_CURRENT_USER/software/brindle/zovodev";
    std::ofstream(folder / ".tmp-1-2") << "half a value";
    fs::create_directory(folder / "odd.val");

    // Expected order: the escaped file names "@", "alpha", "m%002Eid", "zeta".
    const std::u16string names[] = {u"", u"alpha", u"M.id", u"Zeta"};
    const std::u16string texts[] = {u"default", u"a", u"m", u"z"};
    for (std::uint32_t index = 0; index < 4; ++index) {
        char16_t name[16];
        // Capacity in code units, with room for the terminator. On success it becomes the name's
        // length without the terminator, which is why the name can be cut at nameLength and a zero
        // is found right behind it.
        std::uint32_t nameLength = 16;
        unsigned char data[64];
        std::uint32_t size = sizeof data;
        ValueType type = REG_NONE;
        ASSERT_EQ(enumValue(key, index, name, &nameLength, &type, data, &size), ERROR_SUCCESS)
            << index;
        EXPECT_EQ(std::u16string(name, nameLength), names[index]);
        EXPECT_EQ(name[nameLength], u'\0');
        EXPECT_EQ(type, REG_SZ);
        EXPECT_EQ(tqtest::dataText(data, size), texts[index]);
    }
    char16_t name[16];
    std::uint32_t nameLength = 16;
    // Four values fill the indexes 0 to 3, so index 4 is the first past the end and must say so
    // with its own status, the sign for a caller to stop.
    EXPECT_EQ(enumValue(key, 4, name, &nameLength, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, EnumerationReportsANameOrDataThatDoesNotFit)
{
    Key key = created();
    ASSERT_EQ(setText(key, u"abcdef", u"0123456789"), ERROR_SUCCESS);  // 6 units, 20 bytes
    struct Case {
        std::uint32_t nameUnits, dataBytes;
        Status expected;
    };
    // "abcdef" needs 7 units with its terminator and the text 20 bytes. The first case fits
    // exactly; the other two are each one short, once in the name and once in the data.
    const Case cases[] = {
        {7, 20, ERROR_SUCCESS}, {6, 20, ERROR_MORE_DATA}, {7, 19, ERROR_MORE_DATA}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nameUnits << " units, " << c.dataBytes << " bytes");
        std::vector<char16_t> name(c.nameUnits);
        std::vector<unsigned char> data(c.dataBytes);
        std::uint32_t nameLength = c.nameUnits;
        std::uint32_t size = c.dataBytes;
        EXPECT_EQ(enumValue(key, 0, name.data(), &nameLength, nullptr, data.data(), &size),
                  c.expected);
        EXPECT_EQ(size, 20u);
        // The length has two meanings: 6 is the name as copied, 7 the capacity to provide. The 7
        // is also reported when the name would have fit and just the data was too long.
        EXPECT_EQ(nameLength, c.expected == ERROR_SUCCESS ? 6u : 7u);
    }
    // Opened with the set right alone, since listing needs the query right just as reading one
    // value does.
    Key readOnly;
    ASSERT_EQ(openKey(Hive::CurrentUser, kZovodev, KEY_SET_VALUE, readOnly), ERROR_SUCCESS);
    char16_t name[8];
    std::uint32_t nameLength = 8;
    EXPECT_EQ(enumValue(readOnly, 0, name, &nameLength, nullptr, nullptr, nullptr),
              ERROR_ACCESS_DENIED);
}

// Deletion does not reach downwards: a key with a sub-key is refused and so is the hive itself,
// while the values of a key go with it. A missing key is told apart from a refused one, and the
// path may be spelled in any case.
TEST_F(RegistryTest, DeletingAKeyRemovesItsValuesButNotAKeyWithSubKeys)
{
    Key key = created();
    ASSERT_EQ(setText(key, u"v", u"1"), ERROR_SUCCESS);
    EXPECT_EQ(deleteKey(Hive::CurrentUser, u"Software\\Brindle"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(deleteKey(Hive::CurrentUser, u""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(deleteKey(Hive::CurrentUser, u"Software\\Brindle\\Other"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(deleteKey(Hive::CurrentUser, u"software\\BRINDLE\\zovodev"), ERROR_SUCCESS);

    Key gone;
    EXPECT_EQ(openKey(Hive::CurrentUser, kZovodev, KEY_READ, gone), ERROR_FILE_NOT_FOUND);
    // The handle that was open sees the key gone.
    EXPECT_EQ(setText(key, u"v", u"2"), ERROR_KEY_DELETED);
    Status status = ERROR_SUCCESS;
    // Through the same stale handle, reading says that the value is not found whereas writing says
    // that the key is deleted. Callers have to expect both answers.
    getText(key, u"v", &status);
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
    const fs::path parent = sandbox.storeFolder() + "/HKEY_CURRENT_USER/software/brindle";
    EXPECT_TRUE(fs::is_empty(parent));

    // Made anew, the key starts empty.
    Key again = created();
    getText(again, u"v", &status);
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
}

// Works through the cases in turn: a set variable, one with a trailing slash that must not be
// doubled, a relative one, and none at all. The last two fall back to .config in the home folder.
TEST_F(RegistryTest, TheRootFollowsXdgConfigHomeThenHome)
{
    const std::string config = sandbox.configHome();
    const std::string home = sandbox.home();
    EXPECT_EQ(rootFolder(), config + "/brindle-registry");
    ::setenv("XDG_CONFIG_HOME", (config + "/").c_str(), 1);
    EXPECT_EQ(rootFolder(), config + "/brindle-registry");
    ::setenv("XDG_CONFIG_HOME", "relative/path", 1);  // not absolute: ignored (XDG rule)
    EXPECT_EQ(rootFolder(), home + "/.config/brindle-registry");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(rootFolder(), home + "/.config/brindle-registry");

    // Every call computes it anew: a key made here is not there.
    Key key;
    // Made while the variable is unset, so the key lands in the home folder. Once the variable is
    // set again the same path leads to the other root, where this key was not created.
    ASSERT_EQ(createKey(Hive::CurrentUser, kZovodev, KEY_ALL_ACCESS, key), ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_directory(home + "/.config/brindle-registry/HKEY_CURRENT_USER/software"));
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    Key other;
    EXPECT_EQ(openKey(Hive::CurrentUser, kZovodev, KEY_READ, other), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, KeyPathsParseIntoHiveAndSubKey)
{
    struct Case {
        const char16_t* path;
        bool ok;
        Hive hive;
        const char16_t* subKey;
    };
    // The long and short hive names both count, in any case, and a hive alone gives an empty
    // sub-key. The sub-key is returned as written, without folding. For the two refused paths the
    // hive and sub-key columns are fillers.
    const Case cases[] = {
        {u"HKEY_CURRENT_USER\\Software\\Brindle\\Zovodev", true, Hive::CurrentUser,
         u"Software\\Brindle\\Zovodev"},
        {u"hkcu\\Software", true, Hive::CurrentUser, u"Software"},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft", true, Hive::LocalMachine,
         u"SOFTWARE\\Microsoft"},
        {u"HKLM", true, Hive::LocalMachine, u""},
        {u"HKEY_USERS\\x", false, Hive::CurrentUser, u""},
        {u"Software\\Brindle", false, Hive::CurrentUser, u""},
    };
    for (const Case& c : cases) {
        Hive hive = Hive::CurrentUser;
        std::u16string subKey;
        ASSERT_EQ(parseKeyPath(c.path, hive, subKey), c.ok);
        // What the outputs hold after a refusal is left open, so they are compared for accepted
        // paths only.
        if (c.ok) {
            EXPECT_EQ(hive, c.hive);
            EXPECT_EQ(subKey, c.subKey);
        }
    }
}

// Two handles to one key take turns: each text from "v0" to "v4" must be visible through the
// reader right after the writer stored it, although the reader was opened first and stays open.
TEST_F(RegistryTest, NothingIsCachedBetweenCalls)
{
    Key reader = created();
    Key writer;
    ASSERT_EQ(openKey(Hive::CurrentUser, kZovodev, KEY_SET_VALUE, writer), ERROR_SUCCESS);
    for (int i = 0; i < 5; ++i) {
        // The sum of a character and an int is an int, hence the cast back to a code unit.
        const std::u16string text = u"v" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        ASSERT_EQ(setText(writer, u"n", text), ERROR_SUCCESS);
        EXPECT_EQ(getText(reader, u"n"), text);
    }
}

// Passes one value back and forth between this process and the tool. The tool speaks UTF-8 while
// the registry stores UTF-16, so the ü and the emoji, which takes two code units, check the
// conversion in both directions.
TEST_F(RegistryTest, AValueWrittenByOneProcessIsReadByTheNext)
{
    const std::string path = "HKEY_CURRENT_USER\\Software\\Brindle\\Zovodev";
    Key key = created();  // held open across the other processes' writes

    tqtest::ProcessResult set = tqtest::runProcess({tool(), "set", path, "Location", "/opt/a ü"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    // Read through the handle opened before the tool ran, so a write by another process must reach
    // handles that are already open.
    EXPECT_EQ(getText(key, u"LOCATION"), u"/opt/a ü");

    ASSERT_EQ(setText(key, u"location", u"/opt/b 😀"), ERROR_SUCCESS);
    tqtest::ProcessResult get = tqtest::runProcess({tool(), "get", path, "Location"});
    ASSERT_EQ(get.exitCode, 0) << get.err;
    EXPECT_EQ(get.out, "/opt/b 😀\n");

    set = tqtest::runProcess({tool(), "set", path, "Location", "third"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    get = tqtest::runProcess({tool(), "get", path, "location"});
    EXPECT_EQ(get.out, "third\n");
}

TEST_F(RegistryTest, TheToolCreatesKeysAndDeletesValues)
{
    const std::string path = "HKEY_CURRENT_USER\\Software\\Brindle\\Zovodev";
    tqtest::ProcessResult r = tqtest::runProcess({tool(), "set", path, "a", "1"});
    // "set" does not create the key. Error 2 is the number of ERROR_FILE_NOT_FOUND, which the tool
    // passes on in its message.
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("Windows error 2"), std::string::npos) << r.err;

    ASSERT_EQ(tqtest::runProcess({tool(), "create-key", path}).exitCode, 0);
    Key key;
    ASSERT_EQ(openKey(Hive::CurrentUser, kZovodev, KEY_ALL_ACCESS, key), ERROR_SUCCESS);
    // The tool accepts the short hive name and forward slashes, although createKey refuses a slash
    // within a path. The empty argument must store an empty text, not remove the value.
    ASSERT_EQ(
        tqtest::runProcess({tool(), "set", "HKCU/Software/Brindle/Zovodev", "a", ""}).exitCode, 0);
    std::uint32_t size = 99;
    ValueType type = REG_NONE;
    ASSERT_EQ(queryValue(key, u"a", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 0u);

    EXPECT_EQ(tqtest::runProcess({tool(), "delete", path, "A"}).exitCode, 0);
    EXPECT_EQ(queryValue(key, u"a", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    r = tqtest::runProcess({tool(), "delete", path, "A"});
    // Deleting again fails with exit code 1 and a message. The failed "get" after it prints
    // nothing on the standard output, so a script cannot mistake an error for a value.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.err.empty());
    r = tqtest::runProcess({tool(), "get", path, "A"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.empty());

    const std::uint32_t dword = 42;
    ASSERT_EQ(setValue(key, u"d", REG_DWORD, &dword, 4), ERROR_SUCCESS);
    // The output depends on the type: a number is printed in decimal, binary data as lower-case
    // hex digits without separators.
    EXPECT_EQ(tqtest::runProcess({tool(), "get", path, "d"}).out, "42\n");
    const unsigned char binary[] = {0xDE, 0xAD};
    ASSERT_EQ(setValue(key, u"b", REG_BINARY, binary, 2), ERROR_SUCCESS);
    EXPECT_EQ(tqtest::runProcess({tool(), "get", path, "b"}).out, "dead\n");

    // The key still holds the values "d" and "b" here; they do not stand in the way, as just
    // sub-keys do.
    EXPECT_EQ(tqtest::runProcess({tool(), "delete-key", path}).exitCode, 0);
    EXPECT_EQ(tqtest::runProcess({tool(), "get", path, "d"}).exitCode, 1);
}

// Exit code 2 stands for a command line the tool cannot use: no command, an unknown one, too few
// or too many arguments, or an unsupported hive. Code 1 is for a registry call that failed.
TEST_F(RegistryTest, TheToolRefusesBadUsage)
{
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"get"},
        {"frobnicate", "HKCU\\Software"},
        {"set", "HKCU\\Software", "name"},
        {"get", "HKEY_USERS\\Software", "name"},
        {"create-key", "HKCU\\Software", "extra"},
    };
    // Taken by value, because the path of the tool is put in front of the arguments before the
    // run.
    for (std::vector<std::string> arguments : bad) {
        arguments.insert(arguments.begin(), tool());
        const tqtest::ProcessResult r = tqtest::runProcess(arguments);
        EXPECT_EQ(r.exitCode, 2) << arguments.size();
        EXPECT_FALSE(r.err.empty());
    }
    // This command line is well formed, so the refusal comes from the registry and gives 1 instead
    // of 2. Error 87 is the number of ERROR_INVALID_PARAMETER, the status createKey returns for
    // such paths.
    const tqtest::ProcessResult r =
        tqtest::runProcess({tool(), "create-key", "HKCU\\Software\\..\\x"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Windows error 87"), std::string::npos) << r.err;
}

}  // namespace
