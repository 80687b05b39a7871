// The registry-wide operations of the settings store: the login start of the suite's
// tray program, and a listing of every value of the settings key.

#include "common/settings/Settings.h"

#include "common/chatter_lib/LogLine.h"
#include "common/utils/TextEncoding.h"
#include "platform/process/HomeFolder.h"
#include "platform/process/MissingFolders.h"
#include "platform/process/NewFile.h"
#include "platform/registry/Registry.h"

#include <cstdlib>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr char16_t kSettingsKey[] = u"Software\\Brindle\\Zovodev";
constexpr char16_t kRunKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char16_t kTrayEntry[] = u"Brindle Tray";
constexpr char kTrayEntryUtf8[] = "Brindle Tray";
constexpr char kTrayProgram[] = "tq_watch";
constexpr char kAutostartFile[] = "brindle-tray.desktop";
constexpr mode_t kAutostartFileMode = 0644;

// The name limit counts UTF-16 units and the data limit counts bytes, so a listed text holds at
// most 512 units, its terminator included. A value beyond either limit comes back as
// ERROR_MORE_DATA in readAllValues.
constexpr std::uint32_t kNameBufferUnits = 255;
constexpr std::uint32_t kDataBufferBytes = 1024;

// Values that hold the deployment's keys: never listed.
bool isKeySetting(const std::string& name)
{
    // Folding only A to Z keeps the match independent of the locale, and a name stored as
    // "Log_Encryption_Key" is held back too.
    std::string lower;
    for (char c : name)
        lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    return lower == "log_encryption_key" || lower == "installation_token_key";
}

// Low byte first, then a two-byte zero: "A" becomes 41 00 00 00. Empty text still gives two bytes,
// so the stored value is a terminated empty string rather than no data.
std::vector<unsigned char> utf16WithTerminator(const std::u16string& text)
{
    std::vector<unsigned char> bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
        bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// A program path as one argument of a desktop entry's Exec line: in double quotes with
// `"`, "`", "$" and "\" escaped, a percent sign doubled (field codes), and then the
// whole escaped once more as a desktop-entry string.
std::string desktopExecArgument(const std::string& path)
{
    // Two passes, and their order matters. For /a$b the first gives "/a\$b" with its quotes; the
    // second doubles the backslash to give "/a\\$b". A backslash in the path itself ends up as
    // four.
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('"');

    std::string value;
    // Runs over the finished quoted text, so that the backslashes added above are escaped as well;
    // a desktop-entry reader undoes this layer first and the quoting second.
    for (char c : quoted) {
        switch (c) {
        case '%': value += "%%"; break;
        case '\\': value += "\\\\"; break;
        case '\n': value += "\\n"; break;
        case '\t': value += "\\t"; break;
        case '\r': value += "\\r"; break;
        default: value.push_back(c); break;
        }
    }
    return value;
}

// The user's configuration folder ("/.config" when no absolute home is known at all).
std::string configFolder()
{
    const std::string folder = configHomeFolder();
    return folder.empty() ? std::string("/.config") : folder;
}

// Replaces the login-start entry as a whole (NewFile: a temporary file beside it, synced,
// then renamed over it), so a session starting meanwhile reads the old entry or the new one.
bool writeAutostartEntry(const std::string& contents)
{
    const std::string config = configFolder();
    const std::string folder = config + "/autostart";
    if (makeMissingFolders(folder, 0700) != 0)
        return false;
    return NewFile::write(folder + "/" + kAutostartFile, contents.data(), contents.size(),
                          {kAutostartFileMode, NewFile::Existing::Replaced}) == 0;
}

// Takes the bare program path, because desktopExecArgument adds the quotes itself. An empty path
// yields Hidden=true, which desktop sessions treat as if the entry were deleted, so switching off
// overwrites the file instead of removing it.
std::string autostartEntry(const std::string& command)
{
    std::string entry = "[Desktop Entry]\nType=Application\nName=";
    entry += kTrayEntryUtf8;
    entry += "\n";
    if (command.empty())
        entry += "Hidden=true\n";
    else
        entry += "Exec=" + desktopExecArgument(command) + "\n";
    return entry;
}

std::string utf16Text(const unsigned char* bytes, std::uint32_t size)
{
    std::u16string text;
    for (std::uint32_t i = 0; i + 1 < size; i += 2) {
        const auto unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    // Byte-preserving, as a single read is: a value written with bytes that are not UTF-8
    // lists as those bytes.
    return WideToUtf8KeepingBytes(text);
}

}  // namespace

void Settings::setRunAtStartup(bool enabled) const
{
    try {
        // Stays empty when disabled, and that alone selects the "off" form in both places: an
        // empty Run value and a hidden desktop entry.
        std::string program;
        if (enabled) {
            const std::string location = GetProgramLocation();
            if (location.empty()) {
                // No folder to start from: registering "/tq_watch" would start nothing.
                logDebug() << "Failed setting value" << std::endl;
                return;
            }
            program = location + "/" + kTrayProgram;
        }
        // The Run value is a command line, so the quotes keep a path with blanks, such as /opt/My
        // App/tq_watch, in one piece.
        const std::string command = program.empty() ? std::string() : "\"" + program + "\"";

        // The Run key always exists on the system this store stands in for.
        Registry::Key key;
        if (Registry::createKey(Registry::Hive::CurrentUser, kRunKey, Registry::KEY_ALL_ACCESS,
                                key) != Registry::ERROR_SUCCESS) {
            logDebug() << "Failed opening registry: set registry" << std::endl;
            return;
        }
        const std::vector<unsigned char> data = utf16WithTerminator(Utf8ToWide(command));
        // The desktop entry is written only after the registry value was stored, and success is
        // logged only when both worked.
        const bool stored = Registry::setValue(key, kTrayEntry, Registry::REG_SZ, data.data(),
                                               static_cast<std::uint32_t>(data.size())) ==
                                Registry::ERROR_SUCCESS &&
                            writeAutostartEntry(autostartEntry(program));
        if (stored)
            logDebug() << "Success setting value: " << command << " from Key: " << kTrayEntryUtf8
                       << std::endl;
        else
            logDebug() << "Failed setting value" << command << " from Key: " << kTrayEntryUtf8
                       << std::endl;
        key.close();
    } catch (const std::exception& e) {
        logDebug() << "Standard Exception: " << e.what() << std::endl;
    }
}

// The result is never a null pointer: an unopened key gives an empty map, and an enumeration error
// gives the values gathered so far.
std::shared_ptr<std::map<std::string, std::string>> Settings::readAllValues() const
{
    auto values = std::make_shared<std::map<std::string, std::string>>();
    Registry::Key key;
    if (Registry::openKey(Registry::Hive::CurrentUser, kSettingsKey, Registry::KEY_QUERY_VALUE,
                          key) != Registry::ERROR_SUCCESS) {
        std::cout << "registry opening failed" << std::endl;
        return values;
    }
    std::cout << "registry open success" << std::endl;
    for (std::uint32_t index = 0;; ++index) {
        std::cout << "index = " << index << std::endl;
        char16_t name[kNameBufferUnits] = {};
        unsigned char data[kDataBufferBytes] = {};
        // Both lengths go in as capacities and are read afterwards as actual lengths, so they must
        // be set again for each value; otherwise a short value would shrink the room for the next.
        std::uint32_t nameLength = kNameBufferUnits;
        std::uint32_t size = kDataBufferBytes;
        Registry::ValueType type = Registry::REG_NONE;
        const Registry::Status status =
            Registry::enumValue(key, index, name, &nameLength, &type, data, &size);
        if (status == Registry::ERROR_NO_MORE_ITEMS) {
            std::cout << "finished reading registry" << std::endl;
            break;
        }
        if (status != Registry::ERROR_SUCCESS) {
            std::cout << "RegEnumKeyValue failed error code" << status << std::endl;
            // A value too large for the buffers is skipped; the listing goes on.
            if (status == Registry::ERROR_MORE_DATA)
                continue;
            break;
        }
        // The name is checked before the data is decoded, so a key setting reaches neither the map
        // nor standard output.
        const std::string valueName = WideToUtf8(std::u16string(name, nameLength));
        if (isKeySetting(valueName))
            continue;
        const std::string text = utf16Text(data, size);
        values->emplace(valueName, text);
        std::cout << "Success getting value from sub-key: " << valueName << " value =" << text
                  << std::endl;
    }
    key.close();
    return values;
}
