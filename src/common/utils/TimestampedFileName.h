#pragma once

#include <string>

// prefix + "-" + the current UTC time as "%Y%m%d-%H%M%S" + suffix; a "." goes before a
// suffix that lacks one, and an empty suffix adds nothing:
//   makeTimestampedFileName("tq_screenshot", "log") -> "tq_screenshot-20141103-170509.log"
std::string makeTimestampedFileName(const std::string& prefix, const std::string& suffix);
