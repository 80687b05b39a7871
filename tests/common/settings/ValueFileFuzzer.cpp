// libFuzzer target over the value files of the registry stand-in and the settings
// store that reads them: any bytes may lie in a value's file, left there short or
// garbled by another program or a crash.
//
// Each input is written as the file of two values of the settings key; then, checked
// against the layout in platform/Registry.h decoded here on its own:
//   - queryValue, storedValueName and a sized query read the file exactly when it is
//     well formed, and give its type, name and data; anything else is
//     ERROR_REGISTRY_CORRUPT, with the caller's buffer untouched;
//   - a value that reads back, written again with what was read, gives the same file;
//   - Settings::readValue returns the REG_SZ text of at most 1024 bytes up to its first
//     NUL (as UTF-8), else the empty text, and a number setting read from the file is
//     its decimal value, limited, or the default.

#include "common/settings/Settings.h"
#include "common/utils/TextEncoding.h"
#include "platform/registry/Registry.h"
#include "support/FileText.h"
#include "support/SettingsSandbox.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr char16_t kSettingsKey[] = u"Software\\Brindle\\Zovodev";
constexpr std::size_t kHeaderSize = 20;
constexpr unsigned char kMagic[8] = {'B', 'R', 'R', 'E', 'G', 'V', '1', '\n'};
constexpr std::uint32_t kSettingsReadLimit = 1024;
constexpr int kCachedRowsDefault = 500;
constexpr int kCachedRowsMaximum = 10000;
// The names whose files the input becomes (their escaped file names are plain).
constexpr char kTextName[] = "screenshot_selectedcolor";
constexpr char kNumberName[] = "system_log_cache_max";

tqtest::SettingsSandbox* sandbox = nullptr;
std::string keyFolder;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

struct Parsed {
    std::uint32_t type;
    std::u16string name;
    Bytes data;
};

std::optional<Parsed> parseFile(const Bytes& file)
{
    if (file.size() < kHeaderSize || std::memcmp(file.data(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    const std::uint64_t nameBytes = le32(file.data() + 12);
    const std::uint64_t dataBytes = le32(file.data() + 16);
    if (nameBytes % 2 != 0 || file.size() != kHeaderSize + nameBytes + dataBytes)
        return std::nullopt;
    Parsed parsed{le32(file.data() + 8), {}, {}};
    for (std::size_t i = 0; i < nameBytes; i += 2)
        parsed.name.push_back(
            static_cast<char16_t>(file[kHeaderSize + i] | file[kHeaderSize + i + 1] << 8));
    parsed.data.assign(file.begin() + kHeaderSize + static_cast<std::ptrdiff_t>(nameBytes),
                       file.end());
    return parsed;
}

// What the settings store must make of the value's data.
std::string expectedText(const std::optional<Parsed>& parsed)
{
    if (!parsed || parsed->type != Registry::REG_SZ || parsed->data.size() > kSettingsReadLimit)
        return std::string();
    std::u16string text;
    for (std::size_t i = 0; i + 1 < parsed->data.size(); i += 2)
        text.push_back(static_cast<char16_t>(parsed->data[i] | parsed->data[i + 1] << 8));
    text.resize(std::min(text.find(u'\0'), text.size()));
    // Stored texts convert without loss: U+DC80 to U+DCFF stand for the bytes 0x80 to 0xFF
    // of a text that was not UTF-8 when it was written.
    return WideToUtf8KeepingBytes(text);
}

// The decimal number rule: an optional sign, digits only, within an int.
std::optional<int> decimal(const std::string& text)
{
    std::size_t at = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (at == text.size() || text.find_first_not_of("0123456789", at) != std::string::npos)
        return std::nullopt;
    long long value = 0;
    for (; at < text.size(); ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            return std::nullopt;
    }
    if (text[0] == '-')
        value = -value;
    if (value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

void checkRegistry(const Bytes& file)
{
    const std::optional<Parsed> parsed = parseFile(file);
    Registry::Key key;
    check(Registry::openKey(Registry::Hive::CurrentUser, kSettingsKey, Registry::KEY_ALL_ACCESS,
                            key) == Registry::ERROR_SUCCESS);
    const std::u16string name = Utf8ToWide(kTextName);

    Registry::ValueType type = 0;
    std::uint32_t size = 0;
    const Registry::Status sized = Registry::queryValue(key, name, &type, nullptr, &size);
    std::u16string stored;
    const Registry::Status named = Registry::storedValueName(key, name, stored);
    unsigned char buffer[kSettingsReadLimit];
    std::memset(buffer, 0xA5, sizeof buffer);
    std::uint32_t capacity = sizeof buffer;
    const Registry::Status read = Registry::queryValue(key, name, &type, buffer, &capacity);
    if (!parsed) {
        check(sized == Registry::ERROR_REGISTRY_CORRUPT &&
              named == Registry::ERROR_REGISTRY_CORRUPT &&
              read == Registry::ERROR_REGISTRY_CORRUPT);
        check(std::all_of(std::begin(buffer), std::end(buffer),
                          [](unsigned char b) { return b == 0xA5; }));
        return;
    }
    check(sized == Registry::ERROR_SUCCESS && size == parsed->data.size() && type == parsed->type);
    check(named == Registry::ERROR_SUCCESS && stored == parsed->name);
    if (parsed->data.size() > sizeof buffer) {
        check(read == Registry::ERROR_MORE_DATA && capacity == parsed->data.size());
    } else {
        check(read == Registry::ERROR_SUCCESS && capacity == parsed->data.size());
        check(std::equal(parsed->data.begin(), parsed->data.end(), buffer));
    }

    // Written again with what was read: the same bytes. (storedValueName's name is the
    // one kept, whatever the case the writer gives.)
    std::vector<unsigned char> data(parsed->data.size());
    std::uint32_t dataSize = static_cast<std::uint32_t>(data.size());
    check(Registry::queryValue(key, name, &type, data.data(), &dataSize) ==
          Registry::ERROR_SUCCESS);
    check(Registry::setValue(key, name, type, data.data(), dataSize) == Registry::ERROR_SUCCESS);
    check(tqtest::readBytes(keyFolder + "/" + kTextName + ".val") == file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    sandbox = new tqtest::SettingsSandbox();
    Registry::Key key;
    check(Registry::createKey(Registry::Hive::CurrentUser, kSettingsKey, Registry::KEY_ALL_ACCESS,
                              key) == Registry::ERROR_SUCCESS);
    keyFolder = sandbox->storeFolder() + "/HKEY_CURRENT_USER/software/brindle/zovodev";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Bytes file(data, data + size);
    check(tqtest::writeFile(keyFolder + "/" + kTextName + ".val", data, size));
    check(tqtest::writeFile(keyFolder + "/" + kNumberName + ".val", data, size));

    const Settings settings;
    const std::optional<Parsed> parsed = parseFile(file);
    const std::string text = expectedText(parsed);
    check(settings.readValue(kTextName) == text);
    check(settings.getScreenshotSelectedColor() == text);
    const std::optional<int> number = decimal(text);
    const int rows = settings.getMaximumCachedLogRows();
    check(rows == (number ? std::min(*number, kCachedRowsMaximum) : kCachedRowsDefault));

    checkRegistry(file);
    return 0;
}
