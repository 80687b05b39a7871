// Settings::getBuildTime, apart from the other derived values: it needs the build-time
// object (tq_build_time), which only the programs that ask for the build time link.
#include "common/settings/Settings.h"

#include "common/settings/BuildTime.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <exception>
#include <string>

boost::posix_time::ptime Settings::getBuildTime() const
{
    const std::string text = BuildTime::isoText();
    const std::string::size_type t = text.find('T');
    if (t == std::string::npos)
        return boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    try {
        return boost::posix_time::ptime(
            boost::gregorian::from_undelimited_string(text.substr(0, t)),
            boost::posix_time::duration_from_string(
                text.substr(t + 1, 2) + ":" + text.substr(t + 3, 2) + ":" + text.substr(t + 5, 2)));
    } catch (const std::exception&) {
        return boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    }
}
