/*
 * Joins prefix, UTC time and suffix into one name; the time counts whole seconds, so equal
 * arguments within one second give equal names.
 */
#include "common/utils/TimestampedFileName.h"

#include <ctime>

std::string makeTimestampedFileName(const std::string& prefix, const std::string& suffix)
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);

    std::string name = prefix + "-" + std::string(stamp, length);
    if (!suffix.empty() && suffix[0] != '.')
        name += '.';
    return name + suffix;
}
