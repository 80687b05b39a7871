#pragma once

#include <boost/filesystem/path.hpp>

namespace Utils {

// The full path of the running executable (from /proc/self/exe); empty, with a line on
// standard error, when the system does not tell.
boost::filesystem::path selfPath();

}  // namespace Utils
