// The suite's other values of the settings key: texts, booleans, enumerations, numbers
// and times, each with the reading rule and writer that the suite's programs share.

#include "common/settings/Settings.h"

#include "common/chatter_lib/LogLine.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <exception>
#include <ostream>
#include <regex>
#include <stdexcept>
#include <typeinfo>

namespace {

// Sizes are in bytes: 10485760 is 10 * 1024 * 1024, and the hard maximum below, 262144000, is 250
// * 1024 * 1024. The default must stay at or under that maximum, because getSystemLogSizeMax caps
// the default as well as a stored number.
constexpr std::int32_t kDefaultSystemLogSizeMax = 10485760;
constexpr std::int32_t kHardMaximumSystemLogSize = 262144000;
// Smallest check-in time that is stored; setCheckInTimeInSeconds drops anything below it rather
// than raising it to 5.
constexpr int kMinimumStoredCheckInSeconds = 5;
constexpr int kHardMaximumCachedLogRows = 10000;
constexpr std::int32_t kDefaultSyncMessageInterval = 5;
constexpr std::int32_t kDefaultUpdateInterval = 300;
constexpr std::int32_t kDefaultUpdateRetries = 2;
// Fallback for the proxy port and the two central control log numbers. A stored "-1" gives callers
// the same result, so they cannot tell it from a missing value.
constexpr std::int32_t kUnsetNumber = -1;
// 500 * 1024 * 1024 bytes.
constexpr std::uint64_t kDefaultSystemSpaceReserve = 524288000;

// The five status icons in the order the show and hide calls write them.
constexpr const char* kStatusIcons[] = {"showIconError", "showIconLocked", "showIconReadOnly",
                                        "showIconSynched", "showIconSyncing"};

// The match is exact and case-sensitive: "ON", "true" and the empty text all count as off.
// Accepting "1" is what lets these values be written with writeFlag.
bool isOnOrOne(const std::string& text)
{
    return text == "on" || text == "1";
}

// The text form of a stored time: ISO basic, an optional fraction, "Z", with the time of
// day in range (the date library checks the date itself but would carry "999999" over into
// later days).
bool isStoredTimeForm(const std::string& text)
{
    // Static, so the pattern is compiled once, on the first call, and then shared; matching only
    // reads it.
    static const std::regex form("[0-9]{8}T([0-9]{2})([0-9]{2})([0-9]{2})(,[0-9]{1,9})?Z");
    std::smatch fields;
    // regex_match must cover the whole text, so leading blanks, a missing "Z" or anything after it
    // fail here.
    if (!std::regex_match(text, fields, form))
        return false;
    // The groups hold exactly two digits each, so stoi cannot throw. "T235959,5Z" at the end of
    // the text passes; "T240000Z" fails on the hour and "T120060Z" on the second, so a leap second
    // is refused.
    return std::stoi(fields[1]) < 24 && std::stoi(fields[2]) < 60 && std::stoi(fields[3]) < 60;
}

}  // namespace

// With skipEmpty set, an empty value leaves the stored text as it was, so such a setter cannot be
// used to clear its value. Setters that pass false, such as setCid and setUpdateToVersion, can
// store the empty text.
void Settings::writeText(const std::string& name, const std::string& value, bool skipEmpty) const
{
    if (skipEmpty && value.empty())
        return;
    writeValue(name, value);
}

// Getters that compare with "1" or "0" depend on exactly these two texts; a value whose getter
// expects another text, such as "lpdu", needs its own writer.
void Settings::writeFlag(const std::string& name, bool value) const
{
    writeValue(name, value ? "1" : "0");
}

// ---- texts

void Settings::setCloudHomeFolder(const std::string& value) const
{
    writeText("Cloud_Home_Folder_ember2", value, true);
}

void Settings::setProgramLocation(const std::string& value) const
{
    writeText("Location", value, true);
}

std::string Settings::getLastPreviousVersion() const
{
    return readValue("last_previous_version");
}
// Passes false for skipEmpty, so an empty version overwrites the stored one.
void Settings::setLastPreviousVersion(const std::string& value) const
{
    writeText("last_previous_version", value, false);
}

std::string Settings::getFavoriteLink() const
{
    return readValue("tq_favorite_link");
}
void Settings::setFavoriteLink(const std::string& value) const
{
    writeText("tq_favorite_link", value, true);
}

std::string Settings::getDbLocation() const
{
    return readValue("db_location");
}
void Settings::setDbLocation(const std::string& value) const
{
    writeText("db_location", value, true);
}

std::string Settings::getDbFilename() const
{
    return readValue("db_filename");
}
void Settings::setDbFilename(const std::string& value) const
{
    writeText("db_filename", value, true);
}

std::string Settings::getProxyServerAddress() const
{
    return readValue("proxy_sever_address");
}
void Settings::setProxyServerAddress(const std::string& value) const
{
    writeText("proxy_sever_address", value, true);
}

std::string Settings::getPingIntervalTimeDefault() const
{
    return readValue("ping_interval_time_default");
}
void Settings::setPingIntervalTimeDefault(const std::string& value) const
{
    writeText("ping_interval_time_default", value, true);
}

std::string Settings::getCid() const
{
    return readValue("cid");
}
void Settings::setCid(const std::string& value) const
{
    writeText("cid", value, false);
}

std::string Settings::getUpdateToVersion() const
{
    return readValue("update_to_version");
}
void Settings::setUpdateToVersion(const std::string& value) const
{
    writeText("update_to_version", value, false);
}

std::string Settings::getUpdateFromVersion() const
{
    return readValue("update_from_version");
}
void Settings::setUpdateFromVersion(const std::string& value) const
{
    writeText("update_from_version", value, false);
}

// ---- booleans

bool Settings::getRunOnce() const
{
    // Only the exact text "1" is true, so an empty or unexpected value reads as false. The other
    // getters that compare with "1" follow the same rule.
    return readValue("runonce") == "1";
}
void Settings::setRunOnce(bool value) const
{
    writeFlag("runonce", value);
    // Clearing the run-once mark also resets the sync folder check and the initial sync, so both
    // read as not done afterwards. Setting the mark to true leaves those two untouched.
    if (!value) {
        writeFlag("syncfolder_check_state", false);
        writeFlag("initial_sync_done", false);
    }
}

bool Settings::getInitialSyncDone() const
{
    return readValue("initial_sync_done") == "1";
}
void Settings::setInitialSyncDone(bool value) const
{
    writeFlag("initial_sync_done", value);
}

bool Settings::getSyncHidden() const
{
    return readValue("sync_hidden") == "1";
}
void Settings::setSyncHidden(bool value) const
{
    writeFlag("sync_hidden", value);
}

bool Settings::getShowNotifications() const
{
    // The reverse of the "1" test: notifications are on unless "0" is stored, so an empty or
    // unknown text means on.
    return readValue("showNotifications") != "0";
}
void Settings::setShowNotifications(bool value) const
{
    writeFlag("showNotifications", value);
}

bool Settings::getLaunchOnBootup() const
{
    const std::string text = readValue("launch_on_bootup");
    // On by default: only "n" and "0" turn it off, while "", "no" and "N" all read as true. The
    // setter writes just "1" or "0"; "n" is accepted on reading only.
    return text != "n" && text != "0";
}
void Settings::setLaunchOnBootup(bool value) const
{
    writeFlag("launch_on_bootup", value);
}

bool Settings::getProxyServerRequiredLogin() const
{
    const std::string text = readValue("proxy_server_required_login");
    // Same rule as launch_on_bootup: an empty value means that a login is required.
    return text != "n" && text != "0";
}
void Settings::setProxyServerRequiredLogin(bool value) const
{
    writeFlag("proxy_server_required_login", value);
}

bool Settings::getUpdateServer() const
{
    // False for the exact text "dev" alone; an empty value or any other text gives true.
    return readValue("update_server") != "dev";
}

void Settings::setSystemLogEnable(bool value) const
{
    writeFlag("system_log_enable", value);
}

bool Settings::getTriggerableSystemStateDump() const
{
    return isOnOrOne(readValue("triggerable-system-state-dump"));
}
void Settings::setTriggerableSystemStateDump(bool value) const
{
    writeFlag("triggerable-system-state-dump", value);
}

bool Settings::getDisableDebugLogRotation() const
{
    return isOnOrOne(readValue("disable-debug-log-rotation"));
}
void Settings::setDisableDebugLogRotation(bool value) const
{
    writeFlag("disable-debug-log-rotation", value);
}

bool Settings::getLpdu() const
{
    // This value has its own pair of texts. A "1" or a plain "true" reads as false, so the setter
    // must go on writing "+true" with the plus sign.
    return readValue("lpdu") == "+true";
}
void Settings::setLpdu(bool value) const
{
    writeValue("lpdu", value ? "+true" : "false");
}

bool Settings::getSyncFolderCheckState() const
{
    return readValue("syncfolder_check_state") == "1";
}
void Settings::setSyncFolderCheckState(bool value) const
{
    writeFlag("syncfolder_check_state", value);
}

bool Settings::getAbnormalTermination() const
{
    return readValue("abnormal_termination") == "1";
}
void Settings::setAbnormalTermination(bool value) const
{
    writeFlag("abnormal_termination", value);
}

bool Settings::getHideSplashScreenOneTime() const
{
    return readValue("hide-splash-screen-one-time") == "1";
}
void Settings::setHideSplashScreenOneTime(bool value) const
{
    writeFlag("hide-splash-screen-one-time", value);
}

bool Settings::getShowSplashScreenDefault() const
{
    return readValue("show-splash-screen-default") == "1";
}
void Settings::setShowSplashScreenDefault(bool value) const
{
    writeFlag("show-splash-screen-default", value);
}

bool Settings::getUpdateAutoLaunched() const
{
    return readValue("update_auto_launched") == "1";
}
// Can only set the mark; clearUpdateInfo takes it back.
void Settings::setUpdateAutoLaunched() const
{
    writeFlag("update_auto_launched", true);
}

void Settings::setAutomaticUpdateIdle(bool value) const
{
    writeFlag("automatic_update_idle", value);
}

// The five single setters use the same value names as kStatusIcons. An icon added here must be
// added to that array too, or the calls that show and hide all icons will miss it.
void Settings::setShowIconSynched(bool value) const
{
    writeFlag("showIconSynched", value);
}
void Settings::setShowIconSyncing(bool value) const
{
    writeFlag("showIconSyncing", value);
}
void Settings::setShowIconError(bool value) const
{
    writeFlag("showIconError", value);
}
void Settings::setShowIconLocked(bool value) const
{
    writeFlag("showIconLocked", value);
}
void Settings::setShowIconReadOnly(bool value) const
{
    writeFlag("showIconReadOnly", value);
}

void Settings::hideAllStatusIcons() const
{
    // Each icon is a separate write, in array order, not one combined change.
    for (const char* icon : kStatusIcons)
        writeFlag(icon, false);
}

void Settings::showAllStatusIcons() const
{
    for (const char* icon : kStatusIcons)
        writeFlag(icon, true);
}

void Settings::setShowDebugContextMenu() const
{
    // The text has a plus sign on both sides, unlike the "+true" of "lpdu", and there is no
    // argument for turning the menu off.
    writeValue("showDebugContextMenu", "+true+");
}

void Settings::clearUpdateInfo() const
{
    // Empty texts are written straight through writeValue. getUpdateAutoLaunched then reads false,
    // since "" is not "1", and both version getters return an empty text.
    writeValue("update_auto_launched", "");
    writeValue("update_to_version", "");
    writeValue("update_from_version", "");
}

// ---- enumerations

int Settings::getProxySetting() const
{
    // Both the name and the digit are accepted, so "ManualProxy" and "2" each give 2. Anything
    // else, the empty text included, ends up as 3.
    const std::string text = readValue("proxy_setting");
    if (text == "NoProxy" || text == "0")
        return 0;
    if (text == "AutoDetectProxy" || text == "1")
        return 1;
    if (text == "ManualProxy" || text == "2")
        return 2;
    return 3;
}

void Settings::setProxySetting(int value) const
{
    // Stores names, never digits. Numbers outside 0 to 2 become "UnknownProxy", which
    // getProxySetting reads as 3: writing 7 therefore reads back as 3.
    switch (value) {
    case 0: writeValue("proxy_setting", "NoProxy"); break;
    case 1: writeValue("proxy_setting", "AutoDetectProxy"); break;
    case 2: writeValue("proxy_setting", "ManualProxy"); break;
    default: writeValue("proxy_setting", "UnknownProxy"); break;
    }
}

void Settings::setServerMode(int mode) const
{
    // Modes other than 1, 2 and 3, zero and negative ones included, are stored as "live".
    switch (mode) {
    case 1: writeValue("server_mode", "dev"); break;
    case 2: writeValue("server_mode", "devtest"); break;
    case 3: writeValue("server_mode", "sandbox"); break;
    default: writeValue("server_mode", "live"); break;
    }
}

// ---- numbers

void Settings::setCheckInTimeInSeconds(int seconds) const
{
    // A value under the minimum is ignored without notice and the earlier one stays: 4 changes
    // nothing, 5 is stored.
    if (seconds >= kMinimumStoredCheckInSeconds)
        writeValue("check_in_time", std::to_string(seconds));
}

void Settings::setMaximumCachedLogRows(int rows) const
{
    // Out-of-range counts are moved to the nearest limit instead of being dropped: 0 is stored as
    // 1 and 20000 as 10000.
    writeValue("system_log_cache_max",
               std::to_string(std::clamp(rows, 1, kHardMaximumCachedLogRows)));
}

std::int32_t Settings::getSystemLogSizeMax() const
{
    const auto bytes = readNumber<std::int32_t>("system_log_size_max", kDefaultSystemLogSizeMax);
    // The cap is applied on reading as well, because the stored number need not come from the
    // setter: 300000000 is returned as 262144000. Only the upper limit is enforced here; the lower
    // limit of 1 belongs to the setter.
    return std::min(bytes, kHardMaximumSystemLogSize);
}

void Settings::setSystemLogSizeMax(std::int32_t bytes) const
{
    // The lower limit is spelled std::int32_t{1} because std::clamp needs all three arguments to
    // have one type.
    writeValue("system_log_size_max",
               std::to_string(std::clamp(bytes, std::int32_t{1}, kHardMaximumSystemLogSize)));
}

std::int32_t Settings::getSyncMessageInterval() const
{
    return readNumber<std::int32_t>("sync_message_interval", kDefaultSyncMessageInterval);
}
void Settings::setSyncMessageInterval(std::int32_t value) const
{
    // Stored as given, with no range check, so the caller must pass a sensible interval.
    writeValue("sync_message_interval", std::to_string(value));
}

std::int32_t Settings::getUpdateInterval() const
{
    return readNumber<std::int32_t>("update_interval", kDefaultUpdateInterval);
}

std::int32_t Settings::getUpdateRetries() const
{
    return readNumber<std::int32_t>("update_retries", kDefaultUpdateRetries);
}

std::uint32_t Settings::getPeekCacheTimestamp() const
{
    return readNumber<std::uint32_t>("peek_cache_timestamp", 0);
}
void Settings::setPeekCacheTimestamp(std::uint32_t value) const
{
    // Zero is also what the getter returns when there is no value, so it is not stored; passing 0
    // leaves the earlier timestamp in place.
    if (value != 0)
        writeValue("peek_cache_timestamp", std::to_string(value));
}

std::int32_t Settings::getProxyServerPort() const
{
    // Unlike the other numbers, an unset port is read as a failed conversion too.
    if (readValue("proxy_sever_port").empty()) {
        // The exception object is built only for its what() text and is not thrown, so the log
        // line reads like a real failed conversion while the caller simply gets -1.
        logDebug() << "bad cast: "
                   << boost::bad_lexical_cast(typeid(std::string), typeid(std::int32_t)).what()
                   << std::endl;
        return kUnsetNumber;
    }
    // Reads the value a second time, now converting it; -1 is again the fallback.
    return readNumber<std::int32_t>("proxy_sever_port", kUnsetNumber);
}
void Settings::setProxyServerPort(std::int32_t value) const
{
    writeValue("proxy_sever_port", std::to_string(value));
}

std::int32_t Settings::getCentralControlLogLevel() const
{
    return readNumber<std::int32_t>("central_control_log_level", kUnsetNumber);
}
void Settings::setCentralControlLogLevel(std::int32_t value) const
{
    writeValue("central_control_log_level", std::to_string(value));
}

std::int32_t Settings::getCentralControlLogType() const
{
    return readNumber<std::int32_t>("central_control_log_type", kUnsetNumber);
}
void Settings::setCentralControlLogType(std::int32_t value) const
{
    writeValue("central_control_log_type", std::to_string(value));
}

std::uint64_t Settings::getSystemSpaceReserve() const
{
    return readNumber<std::uint64_t>("system_space_reserve", kDefaultSystemSpaceReserve);
}
void Settings::setSystemSpaceReserve(std::uint64_t bytes) const
{
    // Zero is ignored and the earlier reserve stays, so a reserve of 0 cannot be set through this
    // call.
    if (bytes != 0)
        writeValue("system_space_reserve", std::to_string(bytes));
}

// ---- times

boost::posix_time::ptime Settings::readTime(const std::string& name, const char* failure) const
{
    // Callers get not_a_date_time both for an empty value and for a malformed one, and must test
    // for it before calculating with the result. Only the malformed case is logged, with the
    // failure text in front.
    const std::string text = readValue(name);
    if (text.empty())
        return boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    try {
        // The form check comes before the conversion because the lines below rely on a final "Z"
        // and on in-range time fields. Its exception is caught in this same function, so a bad
        // form and a bad date, such as month 13, take the same path.
        if (!isStoredTimeForm(text))
            throw std::invalid_argument("not a UTC time in ISO basic form: " + text);
        // Drops the "Z" and turns the comma into a dot for the library's parser: a text ending in
        // "T101530,250000Z" is parsed as "T101530.250000".
        std::string iso = text.substr(0, text.size() - 1);
        std::replace(iso.begin(), iso.end(), ',', '.');
        return boost::posix_time::from_iso_string(iso);
    } catch (const std::exception& e) {
        logDebug() << failure << e.what() << std::endl;
    }
    return boost::posix_time::ptime(boost::posix_time::not_a_date_time);
}

// The counterpart of readTime. No zone conversion takes place, so the time passed in must already
// be UTC for the appended "Z" to be true.
void Settings::writeTime(const std::string& name, const boost::posix_time::ptime& time,
                         const char* failure) const
{
    try {
        // Infinities and not_a_date_time have no digits to store. Throwing here skips the write,
        // so the earlier stored time survives and the log tells why.
        if (time.is_special())
            throw std::invalid_argument("not a time: " + boost::posix_time::to_simple_string(time));
        // The fraction's separator is a comma in the stored form, whatever this
        // library's ISO writer puts there.
        std::string iso = boost::posix_time::to_iso_string(time);
        // Needed for the round trip: isStoredTimeForm accepts a comma before the fraction and
        // refuses a dot. A time of whole seconds has no fraction, which the form allows too.
        std::replace(iso.begin(), iso.end(), '.', ',');
        writeValue(name, iso + "Z");
    } catch (const std::exception& e) {
        logDebug() << failure << e.what() << std::endl;
    } catch (...) {
    }
}

boost::posix_time::ptime Settings::getLastCloudSyncTime() const
{
    // The value name must be the same text in this getter and its setter, or a written time would
    // not be found again.
    return readTime("last_clould_sync_time", "bad get last clould sync time: ");
}
void Settings::setLastCloudSyncTime(const boost::posix_time::ptime& time) const
{
    writeTime("last_clould_sync_time", time, "bad set last clould sync time: ");
}

boost::posix_time::ptime Settings::getLastHeartbeatTime() const
{
    return readTime("lhp", "Bad get last heartbeat time: ");
}
void Settings::setLastHeartbeatTime(const boost::posix_time::ptime& time) const
{
    writeTime("lhp", time, "Bad set last heartbeat time: ");
}
