#pragma once

#include "platform/Registry.h"

#include <cstddef>
#include <string>

// Every persistent setting of the suite is a text value under
// HKEY_CURRENT_USER\Software\Brindle\Zovodev (see platform/Registry.h for the store).
// A Settings object holds nothing: build one on the stack, call an accessor, drop it.
// No accessor throws; a missing or unparsable value gives the accessor's default.
class Settings {
public:
    Settings() = default;
    ~Settings() = default;

    // Core operations: one value, UTF-8 in the program, UTF-16 in the store.
    std::string readValue(const std::string& name) const;
    void writeValue(const std::string& name, const std::string& value) const;
    std::string getValue(const std::string& name) const;
    void setValue(const std::string& name, const std::string& value) const;

    std::string getCloudHomeFolder() const;                    // "Cloud_Home_Folder_ember2"
    std::string getScreenshotFolderLocation() const;           // "screenshot_folder_location"
    void setScreenshotFolderLocation(const std::string& value) const;
    std::string getScreenshotSelectedColor() const;            // "screenshot_selectedcolor"
    void setScreenshotSelectedColor(const std::string& value) const;
    // "storage_hidden_location"; computed from USERPROFILE/HOME and stored when unset.
    // Static so that it serves both as a member call and without an object.
    static std::string getStorageHiddenLocation();
    void setStorageHiddenLocation(const std::string& value) const;
    std::string GetProgramLocation() const;                    // "Location"
    bool getSystemLogEnable() const;                           // "system_log_enable"
    int getCheckinCutoff() const;                              // "checkin_cutoff"
    int getCheckInTimeInSeconds() const;                       // "check_in_time"
    int getMaximumCachedLogRows() const;                       // "system_log_cache_max"

    // "log_encryption_key": the 16-character key of encrypted log lines, supplied by
    // the deployment (written at install). Empty when not configured. Read without any
    // log line: neither the key nor the read itself is ever logged, so that the logging
    // library may call this while it writes a line.
    std::string getLogEncryptionKey() const;

    // "ProductId" of HKEY_LOCAL_MACHINE\SOFTWARE\MICROSOFT\Windows NT\CurrentVersion:
    // any value type, at most 255 bytes, up to its first NUL (text values as UTF-8).
    // Empty when it cannot be read; logs as readValue does.
    std::string getWindowsProductId() const;

    // The installation's id: a random (version 4) UUID, 36 lower-case characters, kept in
    // the file "installid" of the storage folder (created with its parents, mode 0700)
    // and made anew when the file is missing or does not hold exactly 36 bytes. The file
    // is replaced whole (temporary file, flush, fsync, rename). Fills an empty
    // "legacy_system_id" from getWindowsProductId. Logs at level "D".
    std::string getInstallId() const;
    // 64 upper-case hex digits: a random 8-byte IV, then the triple-DES (CBC, no padding)
    // cipher text of the first 15 hex digits of SHA-256(install id), "-16" and six NULs,
    // under the 24-character "installation_token_key" of the machine-wide settings key.
    // Without that key (missing or not 24 bytes): the empty text and a "D" line.
    std::string getInstallationToken() const;
    // Appends `digits` hex digits of `bytes` (high nibble first; an odd count ends with a
    // lone high nibble), letters from `letterBase`.
    static void appendHex(std::string& text, const unsigned char* bytes, std::size_t digits,
                          char letterBase);

    // The number rule shared by every numeric setting: the
    // empty text gives `fallback`; otherwise the whole text must be a decimal number of
    // type T (optional sign, no blanks, nothing after the digits, within T's range;
    // for an unsigned T a negative number is out of range), else "bad cast: " is logged
    // and `fallback` returned. Instantiated for int, long and long long and their
    // unsigned forms (so for std::int32_t, std::uint32_t, std::int64_t, std::uint64_t).
    template <typename T>
    T readNumber(const std::string& name, T fallback) const;

private:
    std::string readStoredText(const std::string& name, bool logged) const;
    // getInstallId without its guard against exceptions.
    std::string makeOrReadInstallId() const;
    // A text value of any hive and key (readStoredText reads the current user's
    // settings key).
    static std::string readKeyText(Registry::Hive hive, const std::u16string& keyPath,
                                   const std::string& name, bool logged);
    // Logs a caught exception without letting logging throw in turn.
    static void logCaught(const char* what, const char* message);
};
