// The installation's id and token, and the system's product id that seeds
// "legacy_system_id".
#include "common/settings/Settings.h"

#include "common/chatter_lib/LogLine.h"
#include "common/diskio/DiskIO.h"
#include "common/diskio/FileIO.h"
#include "common/encryption/encryption.h"
#include "common/utils/StorageFolder.h"
#include "common/utils/TextEncoding.h"
#include "platform/process/FileDescriptor.h"

#include <boost/filesystem/path.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <ostream>

namespace DiskIO = Common::DiskIO;
namespace Encryption = Common::Encryption;

namespace {

constexpr char16_t kProductIdKey[] = u"SOFTWARE\\MICROSOFT\\Windows NT\\CurrentVersion";
constexpr char16_t kProductIdName[] = u"ProductId";
// Counted in bytes, not characters: 255 bytes hold at most 127 UTF-16 units.
constexpr std::uint32_t kProductIdBufferBytes = 255;

// The machine-wide settings key that holds what the deployment installs.
constexpr char16_t kMachineSettingsKey[] = u"Software\\Brindle\\Zovodev";
constexpr char kTokenKeyName[] = "installation_token_key";
constexpr std::size_t kTokenKeyLength = 24;  // triple DES with three keys
constexpr unsigned kTokenIvLength = 8;
constexpr int kTokenDigestDigits = 15;
constexpr char kTokenSuffix[] = "-16";
constexpr std::size_t kTokenBlock = 8;

constexpr char kInstallIdFileName[] = "installid";
constexpr std::size_t kInstallIdLength = 36;

// The pointer leads into the string's own storage, so it is valid only while that string lives
// unchanged.
const unsigned char* bytesOf(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

// The id held by the file, or the empty text (logged) when there is none to take.
std::string readInstallIdFile(const std::string& path)
{
    int error = DiskIO::kSuccess;
    const boost::shared_ptr<DiskIO::FileIO> file = DiskIO::FileIO::open(path, "rb", &error);
    if (!file) {
        logDebug() << "Couldn't open install id file for read." << std::endl;
        return std::string();
    }
    // One byte more than an id: a longer file is rejected, not cut.
    std::string content = file->read_string(kInstallIdLength + 1, &error);
    // An id followed by a newline is 37 bytes and is rejected here, after which
    // makeOrReadInstallId() replaces it with a new id.
    if (content.size() <= kInstallIdLength) {
        // The text ends at the first zero byte, if there is one. Without one find() gives npos and
        // min() keeps the size, so a file of 36 bytes with a zero inside fails the length check
        // below.
        content.resize(std::min(content.size(), content.find('\0')));
        if (content.size() == kInstallIdLength)
            return content;
    }
    logDebug() << "Couldn't read install id from install id file." << std::endl;
    return std::string();
}

// Syncing a file does not cover its entry in the folder, so the folder is synced as well to make a
// rename last through a crash. This is best effort: a folder that cannot be opened is passed over.
void syncFolder(const std::string& folder)
{
    const FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.isValid())
        ::fsync(descriptor.get());
}

// Replaces the file whole: a reader (or a crash) sees the old id or the new one, never
// a truncated file.
void writeInstallIdFile(const std::string& folder, const std::string& path, const std::string& id)
{
    // The temporary file lies beside the target because rename() replaces a file in one step only
    // within the same file system. The unique part of the name keeps two writers off each other's
    // file.
    const std::string temporary = path + ".tmp-" + DiskIO::unique_name();
    const boost::shared_ptr<DiskIO::FileIO> file = DiskIO::FileIO::open(temporary, "wbx");
    if (!file) {
        logDebug() << "Couldn't open install id for write." << std::endl;
        return;
    }
    int error = DiskIO::kSuccess;
    file->write(id, &error);
    // From here on the first error is the one kept, and each later step runs only if the earlier
    // ones succeeded, except close(), which is called in either case.
    if (error == DiskIO::kSuccess)
        error = file->sync();
    const int closed = file->close();
    if (error == DiskIO::kSuccess)
        error = closed;
    // The rename comes after write, sync and close have all succeeded, so incomplete contents
    // cannot take the place of an existing id.
    if (error == DiskIO::kSuccess && std::rename(temporary.c_str(), path.c_str()) != 0)
        error = DiskIO::error_from_errno(errno);
    // The old file, if any, is still in place at this point; only the temporary one has to go. The
    // caller is not told of the failure.
    if (error != DiskIO::kSuccess) {
        logDebug() << "Couldn't write install id: " << error << std::endl;
        ::unlink(temporary.c_str());
        return;
    }
    syncFolder(folder);
}

}  // namespace

std::string Settings::getWindowsProductId() const
{
    try {
        Registry::Key key;
        if (Registry::openKey(Registry::Hive::LocalMachine, kProductIdKey,
                              Registry::KEY_QUERY_VALUE, key) != Registry::ERROR_SUCCESS) {
            logDebug() << "Failed opening registry: read registry" << std::endl;
            return std::string();
        }
        unsigned char buffer[kProductIdBufferBytes] = {};
        // Holds the buffer's capacity on the way in and is used below as the number of bytes
        // received.
        std::uint32_t size = kProductIdBufferBytes;
        Registry::ValueType type = Registry::REG_NONE;
        if (Registry::queryValue(key, kProductIdName, &type, buffer, &size) !=
            Registry::ERROR_SUCCESS) {
            logDebug() << "Failed getting value from key:"
                       << "ProductId" << std::endl;
            return std::string();
        }
        logDebug() << "Success getting value from key: "
                   << "ProductId" << std::endl;
        if (type == Registry::REG_SZ || type == Registry::REG_EXPAND_SZ ||
            type == Registry::REG_MULTI_SZ) {
            // Text values are UTF-16 in the store; the program's text is UTF-8.
            std::u16string text;
            // Joins two bytes, low byte first: 0x41 0x00 becomes 0x0041. The condition i + 1 <
            // size drops a lone last byte.
            for (std::uint32_t i = 0; i + 1 < size; i += 2)
                text.push_back(static_cast<char16_t>(buffer[i] | buffer[i + 1] << 8));
            return WideToUtf8(text);
        }
        const char* data = reinterpret_cast<const char*>(buffer);
        // For the other types the bytes are taken as they are, up to the first zero byte or the
        // received size, since a terminator need not be present.
        std::size_t length = 0;
        while (length < size && data[length] != '\0')
            ++length;
        return std::string(data, length);
    } catch (const std::exception& e) {
        logCaught("Standard Exception: ", e.what());
    } catch (...) {
        logCaught("Unknown Exception Caught", nullptr);
    }
    return std::string();
}

// Keeps exceptions from the callers: an empty text means that there is no id, and
// getInstallationToken() relies on that.
std::string Settings::getInstallId() const
{
    try {
        return makeOrReadInstallId();
    } catch (const std::exception& e) {
        // The system's random source failed: there is no id to give.
        logCaught("Standard Exception: ", e.what());
    } catch (...) {
        logCaught("Unknown Exception Caught", nullptr);
    }
    return std::string();
}

std::string Settings::makeOrReadInstallId() const
{
    if (readValue("legacy_system_id").empty())
        writeValue("legacy_system_id", getWindowsProductId());

    const std::string folder = getStorageHiddenLocation();
    const std::string path = (boost::filesystem::path(folder) / kInstallIdFileName).string();
    logDebug() << "Install id path: " << path << std::endl;
    // Without its folder the id could never be kept, and every call would make a new one.
    if (StorageFolder::prepare(folder) != 0)
        logDebug() << "Couldn't create the storage folder: " << folder << std::endl;

    std::string id = readInstallIdFile(path);
    if (!id.empty())
        return id;
    id = boost::uuids::to_string(boost::uuids::random_generator()());
    writeInstallIdFile(folder, path, id);
    return id;
}

// The token carries a shortened hash of the id, not the id itself. As the initialisation vector is
// random, two calls give different tokens for the same id.
std::string Settings::getInstallationToken() const
{
    const std::string id = getInstallId();
    if (id.empty())
        return std::string();
    try {
        const std::string digest = Encryption::sha256(id);
        logDebug() << "Installation ID" << std::endl;
        std::string plain = Encryption::to_hex(digest, kTokenDigestDigits, 'a') + kTokenSuffix;
        // Fills up to whole cipher blocks with zero bytes: 15 digits and "-16" make 18 characters,
        // 18 % 8 is 2, so 6 are added to reach 24. The outer % adds nothing when the length
        // already fits.
        plain.append((kTokenBlock - plain.size() % kTokenBlock) % kTokenBlock, '\0');

        const std::string key =
            readKeyText(Registry::Hive::LocalMachine, kMachineSettingsKey, kTokenKeyName, false);
        // An unset key is empty and ends here too, so no token is made with a key of the wrong
        // length.
        if (key.size() != kTokenKeyLength) {
            logDebug() << "Installation token key is not configured." << std::endl;
            return std::string();
        }
        const std::string iv = Encryption::random_bytes(kTokenIvLength);
        const std::string cipher =
            Encryption::encrypt(key, iv, plain, true, false, Encryption::kDesEde3Cbc);
        std::string token;
        // The vector goes first because whoever decrypts the token needs it: its 8 bytes take up
        // the first 16 digits.
        appendHex(token, bytesOf(iv), 2 * iv.size(), 'A');
        appendHex(token, bytesOf(cipher), 2 * cipher.size(), 'A');
        return token;
    } catch (const std::exception& e) {
        logCaught("Standard Exception: ", e.what());
    } catch (...) {
        logCaught("Unknown Exception Caught", nullptr);
    }
    return std::string();
}

// The length is given in digits, not bytes, and the caller must supply at least half as many
// bytes, rounded up. An odd count stops after a high half: 3 digits of AB CD give "ABC".
void Settings::appendHex(std::string& text, const unsigned char* bytes, std::size_t digits,
                         char letterBase)
{
    auto nibble = [letterBase](unsigned value) {
        // With the letter base 'A' the value 11 gives 'A' + 1, which is 'B'; a base of 'a' would
        // give lower-case digits.
        return static_cast<char>(value < 10 ? '0' + value : letterBase + (value - 10));
    };
    for (std::size_t emitted = 0, i = 0; emitted < digits; ++i) {
        text.push_back(nibble(bytes[i] >> 4));
        if (++emitted < digits) {
            text.push_back(nibble(bytes[i] & 0x0F));
            ++emitted;
        }
    }
}
