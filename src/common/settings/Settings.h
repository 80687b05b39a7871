#pragma once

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
    // the deployment: an installation setting, read from the same key under
    // HKEY_LOCAL_MACHINE (the machine-wide store, written at install), never from the
    // user's. Empty when not configured. Read without any
    // log line: neither the key nor the read itself is ever logged, so that the logging
    // library may call this while it writes a line.
    std::string getLogEncryptionKey() const;

    // The number rule shared by every numeric setting: the
    // empty text gives `fallback`; otherwise the whole text must be a decimal number of
    // type T (optional sign, no blanks, nothing after the digits, within T's range;
    // for an unsigned T a negative number is out of range), else "bad cast: " is logged
    // and `fallback` returned. Instantiated for int, long and long long and their
    // unsigned forms (so for std::int32_t, std::uint32_t, std::int64_t, std::uint64_t).
    template <typename T>
    T readNumber(const std::string& name, T fallback) const;

private:
    // From the user's key, or with machineWide from the same key under HKEY_LOCAL_MACHINE.
    std::string readStoredText(const std::string& name, bool logged, bool machineWide) const;
};
