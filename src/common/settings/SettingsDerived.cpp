// Answers the settings store derives rather than stores: the updater, the server mode
// and its hosts, the build's version, data-base file names, and the patterns
// of names that synchronisation ignores, hides or refuses.

#include "common/settings/Settings.h"

#include "common/chatter_lib/LogLine.h"
#include "common/settings/BuildInfo.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <vector>

namespace {

constexpr char kUpdaterExecutableName[] = "tq_updater.exe";
// The leading slash lets getUpdatesFolder() append this to the home folder without adding a
// separator.
constexpr char kUpdatesSubfolder[] = "/.brindle_working/updates";

// setServerMode() takes the same numbers: 1, 2 and 3 name the same modes there, and any other
// number is stored as live.
enum ServerMode { kLive = 0, kDev = 1, kDevTest = 2, kSandbox = 3 };

std::string lowerCase(std::string text)
{
    // std::tolower() is undefined for negative values, so each character passes through unsigned
    // char first.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The result has at least one part, so devFileName() may use front() and back() unchecked: ""
// gives one empty part, and "a..b" gives "a", "" and "b".
std::vector<std::string> splitAtDots(const std::string& text)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type dot = text.find('.', start);
        // With no further dot the count is npos - start, which substr() cuts to the rest of the
        // text.
        parts.push_back(text.substr(start, dot - start));
        if (dot == std::string::npos)
            return parts;
        start = dot + 1;
    }
}

}  // namespace

std::string Settings::getUpdaterExecutableName() const
{
    return kUpdaterExecutableName;
}

std::string Settings::getUpdatesFolder() const
{
    const std::string home = getCloudHomeFolder();
    // Without the synchronised folder there is no updates folder (not one at the root).
    if (home.empty())
        return std::string();
    return home + kUpdatesSubfolder;
}

int Settings::getServerMode() const
{
    // The mode comes from TQ_SERVER_MODE, not from the store's "server_mode" value. Letter case
    // does not matter, and a text that matches no name means live.
    const std::string mode = lowerCase(TQ_SERVER_MODE);
    if (mode == "dev")
        return kDev;
    if (mode == "devtest")
        return kDevTest;
    if (mode == "sandbox")
        return kSandbox;
    return kLive;
}

std::string Settings::getServerHost() const
{
    return getServerHost(getServerMode());
}

std::string Settings::getServerHost(int mode) const
{
    switch (mode) {
    case kLive:
    case kDevTest: return TQ_LIVE_HOST;
    case kDev: return TQ_DEV_HOST;
    case kSandbox: return TQ_DESKTOP_SERVICE_HOST;
    default:
        logWarning() << "Unknown server, defaulting to LIVE." << std::endl;
        return TQ_LIVE_HOST;
    }
}

std::string Settings::getUploadServerHost() const
{
    return getUploadServerHost(getServerMode());
}

std::string Settings::getUploadServerHost(int mode) const
{
    // Only the dev mode has an upload host of its own. An unknown mode goes on to getServerHost(),
    // which logs it and answers with the live host.
    if (mode == kDev)
        return TQ_DEV_UPLOAD_HOST;
    return getServerHost(mode);
}

std::string Settings::getVersion() const
{
    return TQ_BUILD_VERSION;
}

std::string Settings::getBuildNumber() const
{
    const std::string version = TQ_BUILD_VERSION;
    const std::string::size_type dot = version.rfind('.');
    // "2.1.14" gives "14"; a version without a dot is returned whole.
    return dot == std::string::npos ? version : version.substr(dot + 1);
}

std::string Settings::devFileName(const std::string& fileName)
{
    std::vector<std::string> parts = splitAtDots(fileName);
    // "cache.db" becomes "cache.dev.db" and "cache" becomes "cache.dev". The comparison is exact,
    // so "cache.DB" becomes "cache.DB.dev".
    if (parts.back() == "db")
        parts.insert(parts.end() - 1, "dev");
    else
        parts.push_back("dev");
    std::string joined = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i)
        joined += "." + parts[i];
    return joined;
}

const std::string& Settings::getIgnoredNamesRegex()
{
    static const std::string kPattern =
        std::string("Icon") + '\r' +
        R"(|\.DS_store|\.TemporaryItems|\.Spotlight-V100|\.fseventsd|\.trashes|thumbs.db|[Dd]esktop\.ini|\.brindle_working)";
    return kPattern;
}

const std::string& Settings::getHiddenNamesRegex()
{
    static const std::string kPattern = R"(\..*|~.*)";
    return kPattern;
}

const std::string& Settings::getInvalidNameRegex()
{
    static const std::string kPattern = R"(.*[<>:"/\\?*\x00-\x1f]+.*)";
    return kPattern;
}

const std::string& Settings::getInvalidFileNameCharacters()
{
    static const std::string kCharacters = [] {
        std::string set = R"(<>:"/\|?*)";
        for (int byte = 0; byte < 32; ++byte)
            set.push_back(static_cast<char>(byte));
        return set;
    }();
    return kCharacters;
}
