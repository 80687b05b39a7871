#pragma once

#include "platform/registry/Registry.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>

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

    std::string getCloudHomeFolder() const;  // "Cloud_Home_Folder_ember2"
    std::string getScreenshotFolderLocation() const;  // "screenshot_folder_location"
    void setScreenshotFolderLocation(const std::string& value) const;
    std::string getScreenshotSelectedColor() const;  // "screenshot_selectedcolor"
    void setScreenshotSelectedColor(const std::string& value) const;
    // "storage_hidden_location"; computed from the home folder when unset, and stored
    // then only when USERPROFILE or HOME named that home (platform/HomeFolder.h).
    // Static so that it serves both as a member call and without an object.
    static std::string getStorageHiddenLocation();
    void setStorageHiddenLocation(const std::string& value) const;
    std::string GetProgramLocation() const;  // "Location"
    bool getSystemLogEnable() const;  // "system_log_enable"
    int getCheckinCutoff() const;  // "checkin_cutoff"
    int getCheckInTimeInSeconds() const;  // "check_in_time"
    int getMaximumCachedLogRows() const;  // "system_log_cache_max"

    // "log_encryption_key": the 16-character key of encrypted log lines, supplied by
    // the deployment: an installation setting, read from the same key under
    // HKEY_LOCAL_MACHINE (the machine-wide store, written at install), never from the
    // user's. Empty when not configured. Read without any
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

    // ---- The suite's other values. Text values: empty when not set; writers marked
    // "skips empty" leave the stored value as it is when given the empty text.
    void setCloudHomeFolder(const std::string& value) const;  // skips empty
    void setProgramLocation(const std::string& value) const;  // "Location", skips empty
    std::string getLastPreviousVersion() const;  // "last_previous_version"
    void setLastPreviousVersion(const std::string& value) const;
    std::string getFavoriteLink() const;  // "tq_favorite_link"
    void setFavoriteLink(const std::string& value) const;  // skips empty
    std::string getDbLocation() const;  // "db_location"
    void setDbLocation(const std::string& value) const;  // skips empty
    std::string getDbFilename() const;  // "db_filename"
    void setDbFilename(const std::string& value) const;  // skips empty
    std::string getProxyServerAddress() const;  // "proxy_sever_address"
    void setProxyServerAddress(const std::string& value) const;  // skips empty
    std::string getPingIntervalTimeDefault() const;  // "ping_interval_time_default"
    void setPingIntervalTimeDefault(const std::string& value) const;  // skips empty
    std::string getCid() const;  // "cid"
    void setCid(const std::string& value) const;
    std::string getUpdateToVersion() const;  // "update_to_version"
    void setUpdateToVersion(const std::string& value) const;
    std::string getUpdateFromVersion() const;  // "update_from_version"
    void setUpdateFromVersion(const std::string& value) const;

    // Boolean values, each with its own reading rule; writers store "1" or "0".
    bool getRunOnce() const;  // "runonce": exactly "1"
    // Writing false also writes "0" to "syncfolder_check_state" and "initial_sync_done".
    void setRunOnce(bool value) const;
    bool getInitialSyncDone() const;  // "initial_sync_done": exactly "1"
    void setInitialSyncDone(bool value) const;
    bool getSyncHidden() const;  // "sync_hidden": exactly "1"
    void setSyncHidden(bool value) const;
    bool getShowNotifications() const;  // "showNotifications": all but "0"
    void setShowNotifications(bool value) const;
    bool getLaunchOnBootup() const;  // "launch_on_bootup": all but "n", "0"
    void setLaunchOnBootup(bool value) const;
    bool getProxyServerRequiredLogin() const;  // "proxy_server_required_login": all but "n", "0"
    void setProxyServerRequiredLogin(bool value) const;
    bool getUpdateServer() const;  // "update_server": all but "dev"
    void setSystemLogEnable(bool value) const;  // "system_log_enable"
    bool getTriggerableSystemStateDump() const;  // "triggerable-system-state-dump": "on" or "1"
    void setTriggerableSystemStateDump(bool value) const;
    bool getDisableDebugLogRotation() const;  // "disable-debug-log-rotation": "on" or "1"
    void setDisableDebugLogRotation(bool value) const;
    bool getLpdu() const;  // "lpdu": exactly "+true"
    void setLpdu(bool value) const;  // "+true" or "false"
    bool getSyncFolderCheckState() const;  // "syncfolder_check_state": exactly "1"
    void setSyncFolderCheckState(bool value) const;
    bool getAbnormalTermination() const;  // "abnormal_termination": exactly "1"
    void setAbnormalTermination(bool value) const;
    bool getHideSplashScreenOneTime() const;  // "hide-splash-screen-one-time": exactly "1"
    void setHideSplashScreenOneTime(bool value) const;
    bool getShowSplashScreenDefault() const;  // "show-splash-screen-default": exactly "1"
    void setShowSplashScreenDefault(bool value) const;
    bool getUpdateAutoLaunched() const;  // "update_auto_launched": exactly "1"
    void setUpdateAutoLaunched() const;  // writes "1"
    void setAutomaticUpdateIdle(bool value) const;  // "automatic_update_idle"
    void setShowIconSynched(bool value) const;  // "showIconSynched"
    void setShowIconSyncing(bool value) const;  // "showIconSyncing"
    void setShowIconError(bool value) const;  // "showIconError"
    void setShowIconLocked(bool value) const;  // "showIconLocked"
    void setShowIconReadOnly(bool value) const;  // "showIconReadOnly"
    void hideAllStatusIcons() const;  // "0" to the five, error first
    void showAllStatusIcons() const;  // "1" to the five, error first
    void setShowDebugContextMenu() const;  // "showDebugContextMenu" = "+true+"
    // The empty text to "update_auto_launched", "update_to_version", "update_from_version".
    void clearUpdateInfo() const;

    // "proxy_setting": 0 no proxy, 1 auto-detect, 2 manual, 3 anything else.
    int getProxySetting() const;
    void setProxySetting(int value) const;
    // "server_mode": 1 "dev", 2 "devtest", 3 "sandbox", anything else "live".
    void setServerMode(int mode) const;

    // Number values (the number rule of readNumber; defaults and limits as noted).
    void setCheckInTimeInSeconds(int seconds) const;  // only 5 and above are stored
    void setMaximumCachedLogRows(int rows) const;  // clamped to 1..10000
    std::int32_t getSystemLogSizeMax() const;  // "system_log_size_max", 10485760, at most 262144000
    void setSystemLogSizeMax(std::int32_t bytes) const;  // clamped to 1..262144000
    std::int32_t getSyncMessageInterval() const;  // "sync_message_interval", 5
    void setSyncMessageInterval(std::int32_t value) const;
    std::int32_t getUpdateInterval() const;  // "update_interval", 300
    std::int32_t getUpdateRetries() const;  // "update_retries", 2
    std::uint32_t getPeekCacheTimestamp() const;  // "peek_cache_timestamp", 0
    void setPeekCacheTimestamp(std::uint32_t value) const;  // 0 is not stored
    // "proxy_sever_port", -1; the empty text is a failed conversion too ("bad cast: ").
    std::int32_t getProxyServerPort() const;
    void setProxyServerPort(std::int32_t value) const;
    std::int32_t getCentralControlLogLevel() const;  // "central_control_log_level", -1
    void setCentralControlLogLevel(std::int32_t value) const;
    std::int32_t getCentralControlLogType() const;  // "central_control_log_type", -1
    void setCentralControlLogType(std::int32_t value) const;
    std::uint64_t getSystemSpaceReserve() const;  // "system_space_reserve", 524288000
    void setSystemSpaceReserve(std::uint64_t bytes) const;  // 0 is not stored

    // Time values: the ISO basic form of a UTC time with "Z" ("20261226T181500Z", a
    // fraction after "," when not zero). Not set or not in that form: not-a-date-time
    // (the latter with a log line).
    boost::posix_time::ptime getLastCloudSyncTime() const;  // "last_clould_sync_time"
    void setLastCloudSyncTime(const boost::posix_time::ptime& time) const;
    boost::posix_time::ptime getLastHeartbeatTime() const;  // "lhp"
    void setLastHeartbeatTime(const boost::posix_time::ptime& time) const;

    // Encrypted values: AES-128-CBC under the suite's 16-character key (the log key),
    // stored as Base64. Without the key or when a value does not decrypt, readers give
    // the empty text and writers change nothing; nothing is ever stored in clear.
    std::string getPassword() const;  // "password_ember2"
    void setPassword(const std::string& value) const;
    std::string getFacebookAccessToken() const;  // "fb_access_token"
    void setFacebookAccessToken(const std::string& value) const;
    std::string getCurrentHash() const;  // "current_hash"
    void setCurrentHash(const std::string& value) const;
    std::string getProxyServerRequiredUsername() const;  // "proxy_server_required_username"
    void setProxyServerRequiredUsername(const std::string& value) const;  // skips empty
    std::string getProxyServerRequiredPassword() const;  // "proxy_server_required_password"
    void setProxyServerRequiredPassword(const std::string& value) const;  // skips empty
    std::string getEmail() const;  // "email_ember2"
    void setEmail(const std::string& value) const;
    // (e-mail address, password) when both are set, otherwise the access token.
    using Credentials = std::variant<std::pair<std::string, std::string>, std::string>;
    Credentials getCredentials() const;

    // Derived answers and texts fixed by the build.
    // USERPROFILE, else HOME, else the password database's home, else "/" (the first
    // absolute one; platform/HomeFolder.h).
    std::string getHomeDirectory() const;
    std::string getUpdaterExecutableName() const;
    // "Cloud_Home_Folder_ember2" + "/.brindle_working/updates"; empty when that is unset.
    std::string getUpdatesFolder() const;
    // The build's server mode: 0 live, 1 dev, 2 devtest, 3 sandbox.
    int getServerMode() const;
    std::string getServerHost() const;
    std::string getServerHost(int mode) const;
    std::string getUploadServerHost() const;
    std::string getUploadServerHost(int mode) const;
    std::string getVersion() const;  // four dotted numbers
    std::string getBuildNumber() const;  // the last of the four
    boost::posix_time::ptime getBuildTime() const;
    // The storage folder joined with "zovodev.db", "ssync.db", "nodelog.db"; in server
    // mode 1 through devFileName. A mode of 4 stands for the build's mode.
    static constexpr int kBuildServerMode = 4;
    std::string getZovodevDbPath(int mode = kBuildServerMode) const;
    std::string getSyncDbPath(int mode = kBuildServerMode) const;
    std::string getNodeLogDbPath(int mode = kBuildServerMode) const;
    // "zovodev.db" -> "zovodev.dev.db", "notes" -> "notes.dev".
    static std::string devFileName(const std::string& fileName);

    // Patterns for synchronised names, built once and kept.
    static const std::string& getIgnoredNamesRegex();
    static const std::string& getHiddenNamesRegex();
    static const std::string& getInvalidNameRegex();
    static const std::string& getInvalidFileNameCharacters();

    // Fixed answers without a value behind them.
    int getFixedSixty() const { return 60; }
    int getFixedFive() const { return 5; }
    int getFixedOne() const { return 1; }
    std::string getFixedEmptyText() const { return std::string(); }

    // Registers (or, disabled, empties) the login start of the suite's tray program.
    void setRunAtStartup(bool enabled) const;
    // Every value of the settings key by name, the key settings left out; prints what it
    // does on standard output.
    std::shared_ptr<std::map<std::string, std::string>> readAllValues() const;

private:
    std::string readStoredText(const std::string& name, bool logged) const;
    // getInstallId without its guard against exceptions.
    std::string makeOrReadInstallId() const;
    // Stores `value`, or leaves the value alone when it is empty and `skipEmpty` is set.
    void writeText(const std::string& name, const std::string& value, bool skipEmpty) const;
    void writeFlag(const std::string& name, bool value) const;
    std::string readEncrypted(const std::string& name) const;
    void writeEncrypted(const std::string& name, const std::string& value, bool skipEmpty) const;
    std::string dataBasePath(const std::string& fileName, int mode) const;
    boost::posix_time::ptime readTime(const std::string& name, const char* failure) const;
    void writeTime(const std::string& name, const boost::posix_time::ptime& time,
                   const char* failure) const;
    // A text value of any hive and key (readStoredText reads the current user's
    // settings key).
    static std::string readKeyText(Registry::Hive hive, const std::u16string& keyPath,
                                   const std::string& name, bool logged);
    // Logs a caught exception without letting logging throw in turn.
    static void logCaught(const char* what, const char* message);
};
