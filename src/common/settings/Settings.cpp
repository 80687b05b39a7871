#include "common/settings/Settings.h"

#include "common/chatter_lib/LogLine.h"
#include "common/utils/TextEncoding.h"
#include "platform/process/HomeFolder.h"
#include "platform/registry/Registry.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <ostream>
#include <type_traits>
#include <typeinfo>
#include <vector>

// Settings runs during static initialisation (the logging library reads it before
// main): everything below is a constant, nothing depends on another global.
namespace {

// The suite's settings key; opened for each single read or write, never created here.
constexpr char16_t kSettingsKey[] = u"Software\\Brindle\\Zovodev";
constexpr std::uint32_t kReadBufferBytes = 1024;  // 512 UTF-16 code units

constexpr int kDefaultCheckinCutoff = 3600;
constexpr int kDefaultMaximumCachedLogRows = 500;
constexpr int kHardMaximumCachedLogRows = 10000;
// The check-in timer multiplies the seconds by 1000 into an int of
// milliseconds and needs a period of at least one second.
constexpr int kMinimumCheckInSeconds = 1;
constexpr int kMaximumCheckInSeconds = INT_MAX / 1000;

constexpr char kHiddenFolderName[] = ".brindle";

std::vector<unsigned char> utf16LittleEndian(const std::u16string& text)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t unit : text) {
        bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
        bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
    return bytes;
}

// Joins with "/", without a separator after an empty home or one that already ends in
// a slash, backslash or colon.
std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    const char last = folder.back();
    if (last == '/' || last == '\\' || last == ':')
        return folder + name;
    return folder + "/" + name;
}

}  // namespace

// Logging from a catch block must not throw in turn: readValue and writeValue never throw.
void Settings::logCaught(const char* what, const char* message)
{
    try {
        if (message != nullptr)
            logDebug() << what << message << std::endl;
        else
            logDebug() << what << std::endl;
    } catch (...) {
    }
}

std::string Settings::readStoredText(const std::string& name, bool logged) const
{
    return readKeyText(Registry::Hive::CurrentUser, kSettingsKey, name, logged);
}

std::string Settings::readKeyText(Registry::Hive hive, const std::u16string& keyPath,
                                  const std::string& name, bool logged)
{
    std::string result;
    try {
        const std::u16string wideName = Utf8ToWide(name);
        unsigned char buffer[kReadBufferBytes] = {};
        std::uint32_t byteCount = kReadBufferBytes;
        std::u16string text;

        Registry::Key key;
        const Registry::Status opened =
            Registry::openKey(hive, keyPath, Registry::KEY_QUERY_VALUE, key);
        if (opened != Registry::ERROR_SUCCESS) {
            if (logged)
                logDebug() << "Failed opening registry: read registry"
                           << ", with error code " << opened << std::endl;
        } else {
            Registry::ValueType type = Registry::REG_NONE;
            const Registry::Status queried =
                Registry::queryValue(key, wideName, &type, buffer, &byteCount);
            if (queried == Registry::ERROR_SUCCESS && type == Registry::REG_SZ) {
                if (logged)
                    logDebug() << "Success getting value from key: " << name << std::endl;
                for (std::uint32_t i = 0; i + 1 < byteCount; i += 2)
                    text.push_back(static_cast<char16_t>(buffer[i] | buffer[i + 1] << 8));
                std::fill(std::begin(buffer), std::end(buffer), 0);
            } else if (logged) {
                const Registry::Status code = queried == Registry::ERROR_SUCCESS ? 0 : queried;
                logDebug() << "Failed getting value from key:" << name << ", with error code "
                           << code << std::endl;
            }
            key.close();
        }

        // Data written with a terminating NUL by another program read the same.
        const std::size_t end = text.find(u'\0');
        if (end != std::u16string::npos)
            text.resize(end);
        // Byte-preserving, like the write: a stored path that is not UTF-8 (a home
        // folder's name in another charset) reads back as the same bytes.
        result = WideToUtf8KeepingBytes(text);
    } catch (const std::exception& e) {
        logCaught("Standard Exception: ", e.what());
    } catch (...) {
        logCaught("Unknown Exception Caught", nullptr);
    }
    return result;
}

std::string Settings::readValue(const std::string& name) const
{
    return readStoredText(name, true);
}

void Settings::writeValue(const std::string& name, const std::string& value) const
{
    try {
        const std::u16string wideName = Utf8ToWide(name);
        const std::vector<unsigned char> data = utf16LittleEndian(Utf8ToWideKeepingBytes(value));

        Registry::Key key;
        if (Registry::openKey(Registry::Hive::CurrentUser, kSettingsKey, Registry::KEY_ALL_ACCESS,
                              key) != Registry::ERROR_SUCCESS) {
            logDebug() << "Failed opening registry: set registry" << std::endl;
            return;
        }
        const Registry::Status status = Registry::setValue(
            key, wideName, Registry::REG_SZ, data.data(), static_cast<std::uint32_t>(data.size()));
        if (status == Registry::ERROR_SUCCESS)
            logDebug() << "Success setting value from Key: " << name << std::endl;
        else
            logDebug() << "Failed setting value from Key: " << name << std::endl;
        key.close();
    } catch (const std::exception& e) {
        logCaught("Standard Exception: ", e.what());
    } catch (...) {
        logCaught("Unknown Exception Caught", nullptr);
    }
}

std::string Settings::getValue(const std::string& name) const
{
    return readValue(name);
}

void Settings::setValue(const std::string& name, const std::string& value) const
{
    writeValue(name, value);
}

template <typename T>
T Settings::readNumber(const std::string& name, T fallback) const
{
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) >= sizeof(short),
                  "a number type, not a character or bool");
    const std::string text = readValue(name);
    if (text.empty())
        return fallback;
    try {
        // lexical_cast takes "-1" for an unsigned type and wraps it round; a negative
        // number is not within an unsigned type's range ("-0" is zero and allowed).
        if (std::is_unsigned_v<T> && text[0] == '-' &&
            text.find_first_not_of('0', 1) != std::string::npos)
            throw boost::bad_lexical_cast(typeid(std::string), typeid(T));
        return boost::lexical_cast<T>(text);
    } catch (const boost::bad_lexical_cast& e) {
        logDebug() << "bad cast: " << e.what() << std::endl;
        return fallback;
    }
}

template int Settings::readNumber<int>(const std::string&, int) const;
template unsigned int Settings::readNumber<unsigned int>(const std::string&, unsigned int) const;
template long Settings::readNumber<long>(const std::string&, long) const;
template unsigned long Settings::readNumber<unsigned long>(const std::string&, unsigned long) const;
template long long Settings::readNumber<long long>(const std::string&, long long) const;
template unsigned long long Settings::readNumber<unsigned long long>(const std::string&,
                                                                     unsigned long long) const;

std::string Settings::getCloudHomeFolder() const
{
    return readValue("Cloud_Home_Folder_ember2");
}

std::string Settings::getScreenshotFolderLocation() const
{
    return readValue("screenshot_folder_location");
}

void Settings::setScreenshotFolderLocation(const std::string& value) const
{
    if (!value.empty())
        writeValue("screenshot_folder_location", value);
}

std::string Settings::getScreenshotSelectedColor() const
{
    return readValue("screenshot_selectedcolor");
}

void Settings::setScreenshotSelectedColor(const std::string& value) const
{
    if (!value.empty())
        writeValue("screenshot_selectedcolor", value);
}

std::string Settings::getStorageHiddenLocation()
{
    const Settings settings;
    std::string stored = settings.readValue("storage_hidden_location");
    if (!stored.empty())
        return stored;
    // First call on a fresh installation: answer and record; the folder is not made here.
    // A home that USERPROFILE and HOME did not give (from the password database, or "/")
    // serves this run only: recorded, it would outlive the environment that lacked a home.
    const HomeFolder home = findHomeFolder();
    std::string location = joinPath(home.path, kHiddenFolderName);
    if (home.fromEnvironment)
        settings.setStorageHiddenLocation(location);
    return location;
}

void Settings::setStorageHiddenLocation(const std::string& value) const
{
    if (!value.empty())
        writeValue("storage_hidden_location", value);
}

std::string Settings::getHomeDirectory() const
{
    return findHomeFolder().path;
}

std::string Settings::getZovodevDbPath(int mode) const
{
    return dataBasePath("zovodev.db", mode);
}

std::string Settings::getSyncDbPath(int mode) const
{
    return dataBasePath("ssync.db", mode);
}

std::string Settings::getNodeLogDbPath(int mode) const
{
    return dataBasePath("nodelog.db", mode);
}

std::string Settings::dataBasePath(const std::string& fileName, int mode) const
{
    constexpr int kDevServerMode = 1;
    if (mode == kBuildServerMode)
        mode = getServerMode();
    return joinPath(getStorageHiddenLocation(),
                    mode == kDevServerMode ? devFileName(fileName) : fileName);
}

std::string Settings::GetProgramLocation() const
{
    logDebug() << "GetProgramLocation " << std::endl;
    return readValue("Location");
}

bool Settings::getSystemLogEnable() const
{
    const std::string text = readValue("system_log_enable");
    return text == "on" || text == "1";
}

int Settings::getCheckinCutoff() const
{
    return readNumber<int>("checkin_cutoff", kDefaultCheckinCutoff);
}

int Settings::getCheckInTimeInSeconds() const
{
    const int cutoff = getCheckinCutoff();
    const int minimum = cutoff / 2;
    const int fallback = minimum / 2;
    int seconds = readNumber<int>("check_in_time", fallback);
    if (seconds < minimum) {
        logDebug() << "Warning: getCheckInTimeInSeconds() returned " << seconds
                   << " but is reset to minimum value: " << minimum << std::endl;
        seconds = minimum;
    }
    // A cut-off of 1 or below, or a huge one, would give a timer of no period or one
    // that overflows in milliseconds: kept within [1, INT_MAX / 1000] without a log line.
    return std::clamp(seconds, kMinimumCheckInSeconds, kMaximumCheckInSeconds);
}

int Settings::getMaximumCachedLogRows() const
{
    const int rows = readNumber<int>("system_log_cache_max", kDefaultMaximumCachedLogRows);
    if (rows > kHardMaximumCachedLogRows) {
        logDebug() << "Warning: getMaximumCachedLogRows() returned " << rows
                   << " but is reset to hard maximum " << kHardMaximumCachedLogRows << std::endl;
        return kHardMaximumCachedLogRows;
    }
    // No lower bound here: the ring of recent log lines keeps its capacity
    // at 1 or more itself.
    return rows;
}

std::string Settings::getLogEncryptionKey() const
{
    // An installation setting: the machine-wide store only, so that every user and the
    // suite's log readers share one key. A value of that name in the user's store is
    // never read.
    return readKeyText(Registry::Hive::LocalMachine, kSettingsKey, "log_encryption_key", false);
}
